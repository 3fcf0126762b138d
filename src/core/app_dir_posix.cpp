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

}  // namespace qv
