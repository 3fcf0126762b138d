#include "install/record/recorded_tree.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <optional>

#include "core/errors.h"
#include "core/folder_walk.h"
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
FileFacts facts_of(const fs::path& path) {
  FileFacts facts;
#ifndef _WIN32
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return facts;
  facts.regular = true;
  facts.size = static_cast<std::int64_t>(status.st_size);
  facts.executable = (status.st_mode & S_IXUSR) != 0;
  // Beyond the range the file clock holds, modification_ticks tells (or refuses) as it always did.
  facts.mtime = ticks_of_unix_time(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
  if (!facts.mtime) facts.mtime = modification_ticks(path);
#else
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::is_regular_file(status)) return facts;
  facts.regular = true;
  facts.size = static_cast<std::int64_t>(fs::file_size(path));
  facts.mtime = modification_ticks(path);
  facts.executable = executable_bit(status);
#endif
  return facts;
}

}  // namespace

std::vector<RecordedFile> record_tree(const fs::path& tree, const std::map<std::string, std::string>& known) {
  std::vector<RecordedFile> files;
  walk_folder(tree, [&](const WalkedEntry& item) {
    // A folder or link needs no look at all: the listing tells its kind.
    if (!fs::is_regular_file(item.status)) return;
    const FileFacts facts = facts_of(item.path);
    if (!facts.regular) return;
    const std::string path = generic_path_to_utf8(item.relative);
    if (path == LOCAL_VERSION_FILE || path == INSTALL_RECORD_FILE) return;
    const auto digest = known.find(path);
    if (!facts.mtime) throw Failure("Cannot read " + path_to_utf8(item.path));
    files.push_back({path, facts.size, *facts.mtime, digest != known.end() ? digest->second : sha256_file(item.path),
                     facts.executable});
  });
  std::ranges::sort(files, {}, &RecordedFile::path);
  return files;
}

}  // namespace qv
