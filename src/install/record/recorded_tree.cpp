#include "install/record/recorded_tree.h"

#include <algorithm>
#include <optional>

#include "core/errors.h"
#include "core/extended_path.h"
#include "core/folder_walk.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "install/digest.h"
#include "install/record/file_facts.h"

namespace qv {

namespace fs = std::filesystem;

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

std::vector<RecordedFile> record_laid_out_tree(const fs::path& tree, const std::map<std::string, std::string>& known,
                                               const std::map<std::string, RecordedFile>& standing) {
  std::vector<RecordedFile> files;
  files.reserve(known.size());
  for (const auto& [path, digest] : known) {
    if (const auto row = standing.find(path); row != standing.end()) {
      files.push_back(row->second);
      continue;
    }
    const fs::path file = tree / path_from_utf8(path);
    const FileFacts facts = facts_of(extended_length_path(file));
    if (!facts.regular || !facts.mtime) throw Failure("Cannot read " + path_to_utf8(file));
    files.push_back({path, facts.size, *facts.mtime, digest, facts.executable});
  }
  return files;  // in the map's order, which is the paths' order
}

}  // namespace qv
