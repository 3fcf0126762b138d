#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "install/digest.h"
#include "install/record/install_record.h"

namespace qv::testing_support {

// Each path in `folder` (a Game) with its content's digest, "folder", or "link -> target", and
// " +x" after the digest of an executable file; links are not followed. The record of installed
// files, which notes times that differ from one install to the next, is left out, so two installs
// of one build compare equal.
inline std::map<std::string, std::string> game_snapshot(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Lexically: fs::relative follows a link, which would name it after its target.
    const auto name = entry.path().lexically_relative(folder).generic_string();
    if (name == INSTALL_RECORD_FILE) continue;
    if (entry.is_symlink()) {
      files[name] = "link -> " + fs::read_symlink(entry.path()).generic_string();
    } else if (entry.is_directory()) {
      files[name] = "folder";
    } else {
      const bool executable = (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
      files[name] = sha256_file(entry.path()) + (executable ? " +x" : "");
    }
  }
  return files;
}

}  // namespace qv::testing_support
