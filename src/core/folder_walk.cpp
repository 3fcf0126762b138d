#include "core/folder_walk.h"

#include <utility>
#include <vector>

#include "core/path_text.h"

namespace qv {

namespace fs = std::filesystem;

FolderUnreadable::FolderUnreadable(fs::path folder, std::error_code error)
    : Failure("Cannot read the folder " + path_to_utf8(folder) + ": " + error.message()),
      folder_(std::move(folder)),
      error_(error) {}

void walk_folder(const fs::path& root, const std::function<void(const WalkedEntry&)>& visit) {
  // Folders still to list, by their path inside `root`; a stack rather than recursion, so a deep
  // tree costs no depth of calls.
  std::vector<fs::path> pending{fs::path()};
  while (!pending.empty()) {
    const fs::path relative_folder = std::move(pending.back());
    pending.pop_back();
    const fs::path folder = relative_folder.empty() ? root : root / relative_folder;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      const fs::file_status status = it->symlink_status(error);
      if (error) throw FolderUnreadable(folder, error);
      WalkedEntry entry{it->path(), relative_folder / it->path().filename(), status};
      visit(entry);
      if (fs::is_directory(status)) pending.push_back(std::move(entry.relative));
    }
    if (error) throw FolderUnreadable(folder, error);
  }
}

}  // namespace qv
