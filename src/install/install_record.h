#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The launcher's record of the files it installed, inside Game beside the version record, so that it
// moves with the tree it describes.
inline constexpr std::string_view INSTALL_RECORD_FILE = "installed_files.json";

// One installed file as it was when the record was written.
struct RecordedFile {
  std::string path;  // "/"-separated, relative to Game
  std::int64_t size = 0;
  std::int64_t mtime = 0;  // the file system's modification time in its own ticks
  std::string sha256;

  bool operator==(const RecordedFile&) const = default;
};

struct InstallRecord {
  std::vector<RecordedFile> files;
  std::int64_t recorded_at = 0;  // when the record was written, in the same ticks
};

// The modification time of `path` in the file system's ticks; nothing when it cannot be read.
std::optional<std::int64_t> modification_ticks(const std::filesystem::path& path);

// The file system clock's time now, in the same ticks.
std::int64_t ticks_now();

// Whether `file` in the folder `game` can be taken to still hold the recorded content without
// reading it: a regular file of the recorded size and time. A file written in the same tick as the
// record or later ("racily clean") is not trusted, as a change made then would leave both equal.
bool still_as_recorded(const std::filesystem::path& game, const RecordedFile& file, std::int64_t recorded_at);

// Writes the record into `tree` (which is staged and read by nobody yet, so in place), stamped with
// the time now. Throws Failure with the system's message.
void write_install_record(const std::filesystem::path& tree, const std::vector<RecordedFile>& files);

// The record in `game`; nothing when it is missing, unreadable, damaged or names a path that could
// lead outside Game. Never fails.
std::optional<InstallRecord> read_install_record(const std::filesystem::path& game);

}  // namespace qv
