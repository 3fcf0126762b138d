#pragma once

#include <ctime>

namespace qv {

// `seconds` since 1970 as a calendar time in the system's time zone, from a call that is safe on any
// thread; all zero when the system cannot tell.
std::tm local_time(std::time_t seconds);

// Has the system's time zone read once for the whole run, at start and before any other thread,
// where the C library would otherwise look at the zone file again for every time it converts (the
// archive reader converts each entry's time: some 60,000 looks at a file for 20,000 entries). The
// zone stays the one the system names; a zone already chosen for the process is left as it is.
void read_time_zone_once();

}  // namespace qv
