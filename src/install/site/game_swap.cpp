#include "install/site/game_swap.h"

#include <set>
#include <system_error>
#include <vector>

#include "core/contained_path.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "install/manifest.h"
#include "install/record/install_record.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// What the player reads when Game cannot be replaced; Game is then as it was.
std::string cannot_replace_message(const fs::path& game, const std::error_code& error) {
  return "Cannot put the new build in place of " + path_to_utf8(game) + ": " + error.message() +
         "\nClose the game and any program that has its files open, then try again. The installed build was left as "
         "it was.";
}

// Sets Game aside and renames the staged tree into its place. Game is never emptied and filled by
// copying, which a file held open (on Windows) or a full disk would stop half-way: when either
// rename cannot be made, Game is put back as it was and the install fails.
void swap_by_renaming(const fs::path& staged, const InstallSite& site) {
  std::error_code error;
  const bool had_game = fs::exists(fs::symlink_status(site.game, error));
  if (had_game) {
    fs::rename(site.game, site.set_aside_dir, error);
    if (error) throw Failure(cannot_replace_message(site.game, error));
  }
  fs::rename(staged, site.game, error);
  if (error) {
    std::error_code put_back;
    if (had_game) fs::rename(site.set_aside_dir, site.game, put_back);
    // Left for the recovery of the next run, which puts the previous build back.
    if (put_back) throw Failure("Cannot replace " + path_to_utf8(site.game) + ": " + error.message());
    throw Failure(cannot_replace_message(site.game, error));
  }
  remove_work_tree(site.set_aside_dir);
}

void copy_file_with_times(const fs::path& from, const fs::path& to) {
  const auto status = fs::symlink_status(from);
  if (fs::is_symlink(status)) {
    std::error_code ignored;
    fs::remove(to, ignored);
    fs::copy_symlink(from, to);
    return;
  }
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, status.permissions());
  fs::last_write_time(to, fs::last_write_time(from));
}

// Carries into `staged` every regular file of Game that the previous build did not bring (by its
// record; with no record, every file): what the game and the player wrote there, its logs,
// settings and saves. Each is hard-linked, or copied where a link cannot be made, so Game keeps
// its own until the swap. Game is walked without following links, and a path the new build takes
// stays the build's.
void carry_players_files(const fs::path& game, const fs::path& staged, const CancelFlag* cancel) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(game, error))) return;
  const auto previous = read_install_record(game);
  std::set<std::string> brought;
  if (previous) {
    for (const RecordedFile& file : previous->files) brought.insert(file.path);
  }
  for (auto it = fs::recursive_directory_iterator(game, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    throw_if_cancelled(cancel);
    if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
    const fs::path relative = it->path().lexically_relative(game);
    const std::string key = generic_path_to_utf8(relative);
    if (key == LOCAL_VERSION_FILE || key == INSTALL_RECORD_FILE || brought.contains(key)) continue;
    // Nothing of the build stands there, and every folder on the way is a real folder or missing.
    if (status_inside(staged, key).type() != fs::file_type::not_found) continue;
    const fs::path target = staged / relative;
    fs::create_directories(target.parent_path());
    std::error_code not_linked;
    fs::create_hard_link(it->path(), target, not_linked);
    if (not_linked) copy_file_with_times(it->path(), target);
  }
}

}  // namespace

StagingFolder::StagingFolder(const fs::path& path) : path_(path) {
  std::error_code error;
  fs::remove_all(path_, error);
  fs::create_directories(path_, error);
  if (error) throw Failure("Cannot create " + path_to_utf8(path_) + ": " + error.message());
}

StagingFolder::~StagingFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string previous_build_left_message(const InstallSite& site) {
  return "The previous build could not be removed from " + path_to_utf8(site.set_aside_dir) +
         ". The launcher tries again at its next start; you can also delete that folder yourself.";
}

bool put_in_place(const fs::path& staged, const InstallSite& site, const Json& manifest,
                  const std::vector<RecordedFile>& files, const CancelFlag* cancel) {
  try {
    carry_players_files(site.game, staged, cancel);
    write_install_record(staged, files);
    write_local_version(staged, manifest);
    throw_if_cancelled(cancel);
    swap_by_renaming(staged, site);
  } catch (const fs::filesystem_error& failure) {
    fail_write("Cannot write " + path_to_utf8(failure.path1()) + ": " + failure.code().message(), failure.code());
  }
  std::error_code error;
  return !fs::exists(fs::symlink_status(site.set_aside_dir, error));
}

}  // namespace qv
