#include "install/install_site.h"

#include <system_error>

#include "core/contained_path.h"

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

}  // namespace

InstallSite install_site(const fs::path& game_dir) {
  const fs::path followed = follow_links(fs::absolute(game_dir));
  const fs::path game = resolve_path(followed.parent_path()) / followed.filename();
  const fs::path base = game.parent_path();
  const auto beside = [&](const char* mark) { return base / (fs::path(mark) += game.filename()); };
  return {game, beside("qvl-dl-"), beside("qvl-extract-"), beside("qvl-old-")};
}

void resolve_interrupted_install(const InstallSite& site) {
  std::error_code ignored;
  // Cut off between setting the previous build aside and moving the new one in.
  if (!exists_as_anything(site.game) && exists_as_anything(site.set_aside_dir)) {
    fs::rename(site.set_aside_dir, site.game, ignored);
  }
  fs::remove_all(site.staging_dir, ignored);
  if (exists_as_anything(site.game)) fs::remove_all(site.set_aside_dir, ignored);
}

}  // namespace qv
