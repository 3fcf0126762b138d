#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "core/paths.h"

namespace qv {

std::filesystem::path app_dir() {
  std::error_code error;
  // Linux names the running executable here; other POSIX systems fall back to the working directory.
  const auto executable = std::filesystem::canonical("/proc/self/exe", error);
  if (!error) return executable.parent_path();
  return std::filesystem::current_path(error);
}

std::filesystem::path user_data_dir() {
  // A relative XDG_DATA_HOME is invalid by the base directory rules and is ignored.
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/') {
    return std::filesystem::path(data_home) / "quarnvale-launcher";
  }
  std::string home;
  if (const char* from_environment = std::getenv("HOME"); from_environment && from_environment[0] != '\0') {
    home = from_environment;
  } else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
    home = entry->pw_dir;
  }
  if (home.empty()) return {};
  return std::filesystem::path(home) / ".local" / "share" / "quarnvale-launcher";
}

}  // namespace qv
