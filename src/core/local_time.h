#pragma once

#include <ctime>

namespace qv {

// `seconds` since 1970 as a calendar time in the system's time zone, from a call that is safe on any
// thread; all zero when the system cannot tell.
std::tm local_time(std::time_t seconds);

}  // namespace qv
