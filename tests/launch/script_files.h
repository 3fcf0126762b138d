#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace qv::testing_support {

// A POSIX shell script at `path` that the system can run directly.
inline void write_executable_script(const std::filesystem::path& path, std::string_view body) {
  write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

// An empty file standing in for a client that is only looked at, never run.
inline void touch(const std::filesystem::path& path) { write_file(path, ""); }

}  // namespace qv::testing_support
