#pragma once

#include <filesystem>
#include <string_view>

namespace qv {

// A new, empty folder in the system's temporary location whose name begins with `prefix`. It is
// removed with everything in it when the object goes away, whatever happened meanwhile; a failure
// to remove it is ignored. Throws Failure when no folder can be made.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(std::string_view prefix);
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qv
