#pragma once

#include <filesystem>
#include <system_error>

namespace qv::testing_support {

// Whether the standard library makes symbolic links in `folder`: MinGW-w64's libstdc++ does not on
// Windows ("Function not implemented"), so a test of what links do cannot run in that build.
inline bool symlinks_work(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / "symlink-probe";
  std::error_code error;
  std::filesystem::create_symlink("target", probe, error);
  if (error) return false;
  std::filesystem::remove(probe, error);
  return true;
}

}  // namespace qv::testing_support
