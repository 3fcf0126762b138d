#include "install/record/recorded_tree.h"

#include <algorithm>

#include "core/errors.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "install/digest.h"

namespace qv {

namespace fs = std::filesystem;

std::vector<RecordedFile> record_tree(const fs::path& tree, const std::map<std::string, std::string>& known) {
  std::vector<RecordedFile> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(tree, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error || !fs::is_regular_file(status)) continue;
    const std::string path = generic_path_to_utf8(it->path().lexically_relative(tree));
    if (path == LOCAL_VERSION_FILE || path == INSTALL_RECORD_FILE) continue;
    const auto digest = known.find(path);
    const auto mtime = modification_ticks(it->path());
    if (!mtime) throw Failure("Cannot read " + path_to_utf8(it->path()));
    files.push_back({path, static_cast<std::int64_t>(it->file_size()), *mtime,
                     digest != known.end() ? digest->second : sha256_file(it->path()), executable_bit(status)});
  }
  if (error) throw Failure("Cannot read " + path_to_utf8(tree) + ": " + error.message());
  std::ranges::sort(files, {}, &RecordedFile::path);
  return files;
}

}  // namespace qv
