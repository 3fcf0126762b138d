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
  // Whether the file was executable; nothing where the platform keeps no such bit or the record is
  // of a format that did not note it.
  std::optional<bool> executable{};

  bool operator==(const RecordedFile&) const = default;
};

struct InstallRecord {
  std::vector<RecordedFile> files;
  // The record file's own modification time, in the same ticks: it was written after every file it
  // lists, on the same file system and so with the same coarseness of time.
  std::int64_t recorded_at = 0;
};

// The modification time of `path` in the file system's ticks; nothing when it cannot be read.
std::optional<std::int64_t> modification_ticks(const std::filesystem::path& path);

// Whether `status` says executable; nothing on a platform that keeps no executable bit.
std::optional<bool> executable_bit(const std::filesystem::file_status& status);

// What stands at the "/"-separated `path` inside `game`, looked at without following a link on the
// way or at the end: its own status (a link's as a link); not_found when a folder on the way is
// missing; file_type::unknown when one is a link or no folder, so what is there is not Game's.
std::filesystem::file_status status_inside(const std::filesystem::path& game, std::string_view path);

// Whether `file` in the folder `game` can be taken to still hold the recorded content without
// reading it: a regular file of Game (reached without links) with the recorded size, executable bit
// and time, that time before `recorded_at`. A file whose time is not before the record's own may
// have changed within that tick after it was recorded ("racily clean"), so it is not trusted.
bool still_as_recorded(const std::filesystem::path& game, const RecordedFile& file, std::int64_t recorded_at);

// The folders of `game` found to be real folders (no links, reached without links), so that looking
// at many files in few folders asks the disk about each folder once. Valid while nothing in `game`
// changes; an install holds the site's lock meanwhile.
class RealFolders {
 public:
  explicit RealFolders(std::filesystem::path game);
  RealFolders(const RealFolders&) = delete;
  RealFolders& operator=(const RealFolders&) = delete;
  // Whether every folder above the "/"-separated `path` is a real folder of `game`.
  bool above(std::string_view path);
  const std::filesystem::path& game() const { return game_; }

 private:
  std::filesystem::path game_;
  std::vector<std::string> known_;  // sorted
};

// still_as_recorded, asking `folders` about the folders on the way, with one look at the file itself.
bool still_as_recorded(RealFolders& folders, const RecordedFile& file, std::int64_t recorded_at);

// The file system's ticks (modification_ticks) of a POSIX time in seconds and nanoseconds; nothing
// outside the range the file clock holds, and always nothing on Windows, which keeps no such time.
std::optional<std::int64_t> ticks_of_unix_time(std::int64_t seconds, long nanoseconds);

// Writes the record into `tree` (which is staged and read by nobody yet, so in place) with one line
// for each file, so it is read back a line at a time however many files it lists. Whatever stood at
// its name, a link included, is replaced, never written through. Throws Failure with the system's
// message.
void write_install_record(const std::filesystem::path& tree, const std::vector<RecordedFile>& files);

// The record in `game` (either format ever written); nothing when it is missing, unreadable, damaged
// or names a path that is not a game path. Never fails.
std::optional<InstallRecord> read_install_record(const std::filesystem::path& game);

}  // namespace qv
