#include "core/local_time.h"

#include <cstdlib>

namespace qv {

std::tm local_time(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

// With TZ unset the C library reads the system's zone file afresh on every conversion; naming that
// same file (the leading ':' makes it a file) lets it read the file once.
void read_time_zone_once() {
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace qv
