#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qv {

// What the record needs of one file of a tree; `regular` false for anything but a plain file.
struct FileFacts {
  bool regular = false;
  std::int64_t size = 0;
  std::optional<std::int64_t> mtime;  // in the ticks modification_ticks gives
  std::optional<bool> executable;     // nothing where the system keeps no such bit
};

// The facts of the file `path` names itself (a link is not followed). On POSIX one lstat gives them
// all; on Windows they come through std::filesystem.
FileFacts facts_of(const std::filesystem::path& path);

}  // namespace qv
