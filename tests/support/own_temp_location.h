#pragma once

#include <filesystem>

#include "core/path_text.h"
#include "support/scoped_variable.h"
#include "support/temp_dir.h"

namespace qv::testing_support {

// The system temporary location pointed at a folder of the test's own for as long as it lives, so
// the launcher's temporary folders, and any it leaves behind, are the test's alone to see.
class OwnTempLocation {
 public:
  OwnTempLocation() : variable_(LOCATION_VARIABLE, path_to_utf8(dir_.path()).c_str()) {}
  OwnTempLocation(const OwnTempLocation&) = delete;
  OwnTempLocation& operator=(const OwnTempLocation&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  // Windows looks at TMP first, POSIX at TMPDIR.
#ifdef _WIN32
  static constexpr const char* LOCATION_VARIABLE = "TMP";
#else
  static constexpr const char* LOCATION_VARIABLE = "TMPDIR";
#endif
  TempDir dir_;
  ScopedVariable variable_;
};

}  // namespace qv::testing_support
