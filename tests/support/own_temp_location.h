#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace qv::testing_support {

// The system temporary location pointed at a folder of the test's own for as long as it lives, so
// the launcher's temporary folders, and any it leaves behind, are the test's alone to see.
class OwnTempLocation {
 public:
  OwnTempLocation() {
    if (const char* old = std::getenv("TMPDIR")) previous_ = old;
    setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~OwnTempLocation() {
    if (previous_) {
      setenv("TMPDIR", previous_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  OwnTempLocation(const OwnTempLocation&) = delete;
  OwnTempLocation& operator=(const OwnTempLocation&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<std::string> previous_;
};

}  // namespace qv::testing_support
