#include "core/local_time.h"

namespace qv {

std::tm local_time(std::time_t seconds) {
  std::tm local{};
  localtime_s(&local, &seconds);
  return local;
}

// The C runtime here reads the zone once by itself.
void read_time_zone_once() {}

}  // namespace qv
