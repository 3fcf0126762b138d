#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qv {

// Writes an archive's entries into a folder that was empty when the extraction began, so that it
// holds only what this writer made: every folder on the way to an entry is one it created (or
// finds in its own list), so no path is looked up component by component on disk, no file is
// unlinked before it is written and nothing can be followed out of the folder. Each file is created
// anew (never opened where something stands), each folder made once. The caller has checked every
// entry first: names that stay inside, no entry through one of the archive's links, no name given
// twice and none below a file or link of the archive (fresh_tree_fits).
//
// On Windows the files are closed on a few threads of their own while the next ones are written:
// an antivirus scans each file as it is closed, and one thread closing would wait for every scan in
// turn. A close that fails fails the writing, at the next file or at finish() at the latest. Links
// are made there once every entry is written, as Windows tells a link to a folder from one to a file.
class FreshTreeWriter {
 public:
  struct Times {
    std::optional<std::int64_t> mtime_seconds;
    long mtime_nanoseconds = 0;
  };

  explicit FreshTreeWriter(std::filesystem::path root);
  ~FreshTreeWriter();
  FreshTreeWriter(const FreshTreeWriter&) = delete;
  FreshTreeWriter& operator=(const FreshTreeWriter&) = delete;

  static bool available();

  // `key` is the entry's "/"-separated path inside the root. Each throws Failure "Cannot extract
  // {name}: {the system's reason}".
  void make_folder(const std::string& key, const std::string& name, unsigned mode, const Times& times);
  void make_link(const std::string& key, const std::string& name, const std::string& target, const Times& times);
  // Opens a new file for writing; write() and close_file() follow.
  void open_file(const std::string& key, const std::string& name, unsigned mode);
  void write(const void* bytes, std::size_t size, std::int64_t offset);
  void close_file(const Times& times);
  // Sets the times of the folders the archive listed, once nothing more is written into them (and
  // on Windows waits for the last closes and makes the links).
  void finish();

 private:
  void make_parents(const std::string& key, const std::string& name);
  [[noreturn]] void fail(const std::string& name, int error_number) const;

  std::filesystem::path root_;
  std::string root_text_;                 // with a trailing "/"
  std::unordered_set<std::string> made_;  // folders, by key
  std::vector<std::pair<std::string, Times>> folder_times_;
  int file_ = -1;
  struct Platform;  // on Windows the open file, the closing threads and the links to make
  std::unique_ptr<Platform> platform_;
  std::string file_name_;
  std::int64_t written_to_ = 0;
};

// Whether the entries (keys, each a "/"-separated path; `is_folder` alongside) can be written by a
// FreshTreeWriter: no key given twice and none below a key that is not a folder. Anything else
// (an archive that replaces its own entries) takes libarchive's writer, which replaces as it goes.
bool fresh_tree_fits(const std::vector<std::pair<std::string_view, bool>>& keys);

}  // namespace qv
