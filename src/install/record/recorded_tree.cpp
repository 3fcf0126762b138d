#include "install/record/recorded_tree.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <optional>

#include "core/errors.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "install/digest.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

struct FileFacts {
  bool regular = false;
  std::int64_t size = 0;
  std::optional<std::int64_t> mtime;
  std::optional<bool> executable;
};

// What the record needs of one file of the tree, the file itself (a link is not followed). On POSIX
// one lstat gives it all, with the time in the ticks modification_ticks gives.
FileFacts facts_of(const fs::directory_entry& item) {
  FileFacts facts;
#ifndef _WIN32
  struct stat status {};
  if (::lstat(item.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return facts;
  facts.regular = true;
  facts.size = static_cast<std::int64_t>(status.st_size);
  facts.executable = (status.st_mode & S_IXUSR) != 0;
  // Beyond the range the file clock holds, modification_ticks tells (or refuses) as it always did.
  facts.mtime = ticks_of_unix_time(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
  if (!facts.mtime) facts.mtime = modification_ticks(item.path());
#else
  std::error_code error;
  const fs::file_status status = item.symlink_status(error);
  if (error || !fs::is_regular_file(status)) return facts;
  facts.regular = true;
  facts.size = static_cast<std::int64_t>(item.file_size());
  facts.mtime = modification_ticks(item.path());
  facts.executable = executable_bit(status);
#endif
  return facts;
}

}  // namespace

std::vector<RecordedFile> record_tree(const fs::path& tree, const std::map<std::string, std::string>& known) {
  std::vector<RecordedFile> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(tree, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    // A folder or link needs no look at all: the listing tells its kind.
    if (it->is_symlink(error) || it->is_directory(error)) continue;
    const FileFacts facts = facts_of(*it);
    if (!facts.regular) continue;
    const std::string path = generic_path_to_utf8(it->path().lexically_relative(tree));
    if (path == LOCAL_VERSION_FILE || path == INSTALL_RECORD_FILE) continue;
    const auto digest = known.find(path);
    if (!facts.mtime) throw Failure("Cannot read " + path_to_utf8(it->path()));
    files.push_back({path, facts.size, *facts.mtime, digest != known.end() ? digest->second : sha256_file(it->path()),
                     facts.executable});
  }
  if (error) throw Failure("Cannot read " + path_to_utf8(tree) + ": " + error.message());
  std::ranges::sort(files, {}, &RecordedFile::path);
  return files;
}

}  // namespace qv
