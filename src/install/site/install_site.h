#pragma once

#include <filesystem>

namespace qv {

// Where an install of Game does its work: beside the folder that Game resolves to (a link
// followed), so the work shares its file system, the staged build can take Game's place by a
// rename, and a partial download survives whatever happens to Game. The names carry the resolved
// folder's own name, so two game folders side by side never share them.
struct InstallSite {
  std::filesystem::path game;           // Game with links resolved: the folder that is replaced
  std::filesystem::path download_dir;   // "qvl-dl-{name}": the partial download, its record, the lock
  std::filesystem::path staging_dir;    // "qvl-extract-{name}": the new build while it is extracted
  std::filesystem::path set_aside_dir;  // "qvl-old-{name}": the previous build while the new one moves in
  // "qvl-base-{name}": the build that last left Game, with its own records, kept as the base of the
  // next update (its unchanged files share their inodes with Game's)
  std::filesystem::path kept_build_dir;

  std::filesystem::path lock_file() const { return download_dir / "download.lock"; }
};

// The site of `game_dir`, which need not exist; a link at `game_dir` is followed even when what it
// names is missing (set aside by an install that was cut off).
InstallSite install_site(const std::filesystem::path& game_dir);

// Removes a work folder with everything in it, also what a build marked read-only; links inside are
// removed, never followed. Returns whether nothing is left at `path`.
bool remove_work_tree(const std::filesystem::path& path);

// Puts right what an install cut off between its steps left behind; the caller holds the site's
// lock. A link in the place of a work folder is removed; a missing Game with the previous build set
// aside (a real folder) gets it back; staging and set-aside trees are removed. Failures to remove are
// ignored (the next run tries again). The kept previous build stays.
void resolve_interrupted_install(const InstallSite& site);

// Removes the previous build kept beside Game, if any. Returns whether there was one and it is gone.
bool drop_kept_build(const InstallSite& site);

}  // namespace qv
