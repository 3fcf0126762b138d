#include <sys/utsname.h>

#include <cstdlib>

#include "core/platform_text.h"

namespace qv {

std::string platform_text() {
  utsname system{};
  if (uname(&system) != 0) return "an unknown system";
  return std::string(system.sysname) + " " + system.release + " (" + system.machine + ")";
}

std::string home_folder_text() {
  const char* home = std::getenv("HOME");
  return home == nullptr ? "" : home;
}

}  // namespace qv
