#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "core/errors.h"

namespace qv {

// The one walk of a folder tree. Whatever walks Game (the carrying of the player's files into a new
// build, the record of a staged tree, the removal of a work tree, the search for the client) walks
// it this way, with one answer to anything that cannot be read: the walk stops and says which
// folder, so no caller ever takes part of a tree for the whole.

// A folder under the walked tree (or the tree itself) that could not be listed, or an entry of it
// whose kind could not be read. The message names the folder and the system's reason.
class FolderUnreadable : public Failure {
 public:
  FolderUnreadable(std::filesystem::path folder, std::error_code error);
  const std::filesystem::path& folder() const { return folder_; }
  const std::error_code& error() const { return error_; }

 private:
  std::filesystem::path folder_;
  std::error_code error_;
};

// One entry met by the walk.
struct WalkedEntry {
  std::filesystem::path path;           // the walked folder joined with `relative`
  std::filesystem::path relative;       // inside the walked folder
  std::filesystem::file_status status;  // the entry's own: a link is a link, never followed
};

// Calls `visit` for every entry below `root` (not `root` itself), each folder before what it holds,
// so that `visit` may change a folder (grant access to it) before it is listed. Links are never
// followed, so the walk stays inside `root`. Throws FolderUnreadable at the first folder that cannot
// be listed or entry whose kind cannot be read, `root` included; whatever `visit` throws ends the
// walk with it.
void walk_folder(const std::filesystem::path& root, const std::function<void(const WalkedEntry&)>& visit);

}  // namespace qv
