#include "install/site/install_site.h"

#include <system_error>

#include "core/contained_path.h"
#include "core/folder_walk.h"
#include "core/own_folder.h"
#include "install/site/write_grant.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

bool exists_as_anything(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// `path` with every link at its end followed, even to a target that does not exist.
fs::path follow_links(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) break;
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// Grants the owner access to the folder `path` and every folder in it, each before it is listed,
// links left alone, so that what a build marked read-only can be removed. Files are left as they are
// on POSIX, where removing one asks only its folder: a file set aside may share its inode with the
// build now in Game, whose mode would change with it. Windows refuses to delete a read-only file
// itself. A folder that stays unreadable ends the walk: the removal then leaves what it cannot see.
void make_writable(const fs::path& path) {
  const auto grant = [](const fs::path& entry, const fs::file_status& status) {
    if (fs::is_symlink(status) || !fs::exists(status)) return;
    if (!needs_write_grant(status)) return;
    std::error_code ignored;
    fs::permissions(entry, fs::perms::owner_write | fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::add | fs::perm_options::nofollow, ignored);
  };
  std::error_code ignored;
  const auto status = fs::symlink_status(path, ignored);
  grant(path, status);
  if (!fs::is_directory(status)) return;
  try {
    walk_folder(path, [&](const WalkedEntry& entry) { grant(entry.path, entry.status); });
  } catch (const FolderUnreadable&) {
  }
}

}  // namespace

bool remove_work_tree(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (!exists_as_anything(path)) return true;
  make_writable(path);
  fs::remove_all(path, error);
  return !exists_as_anything(path);
}

InstallSite install_site(const fs::path& game_dir) {
  const fs::path followed = follow_links(fs::absolute(game_dir));
  const fs::path game = resolve_path(followed.parent_path()) / followed.filename();
  const fs::path base = game.parent_path();
  const auto beside = [&](const char* mark) { return base / (fs::path(mark) += game.filename()); };
  return {game, beside("qvl-dl-"), beside("qvl-extract-"), beside("qvl-old-"), beside("qvl-base-")};
}

void resolve_interrupted_install(const InstallSite& site) {
  std::error_code ignored;
  // The work folders are the launcher's own names: a link in the place of one (which would put the
  // lock, the partial download or a build somewhere else) is removed, never followed.
  for (const auto& work : {site.download_dir, site.staging_dir, site.set_aside_dir, site.kept_build_dir}) {
    remove_link_in_place(work);
  }
  // Cut off between setting the previous build aside and moving the new one in.
  if (!exists_as_anything(site.game) && fs::is_directory(fs::symlink_status(site.set_aside_dir, ignored))) {
    fs::rename(site.set_aside_dir, site.game, ignored);
  }
  remove_work_tree(site.staging_dir);
  if (exists_as_anything(site.game)) remove_work_tree(site.set_aside_dir);
}

bool drop_kept_build(const InstallSite& site) {
  if (!exists_as_anything(site.kept_build_dir)) return false;
  return remove_work_tree(site.kept_build_dir);
}

}  // namespace qv
