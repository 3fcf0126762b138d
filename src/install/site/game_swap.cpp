#include "install/site/game_swap.h"

#include <system_error>
#include <vector>

#include "core/contained_path.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "install/manifest.h"
#include "install/record/install_record.h"
#include "install/site/folder_exchange.h"
#include "install/site/players_files.h"
#include "install/site/tree_durability.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// What the player reads when Game cannot be replaced; Game is then as it was.
std::string cannot_replace_message(const fs::path& game, const std::error_code& error) {
  return "Cannot put the new build in place of " + path_to_utf8(game) + ": " + error.message() +
         "\nClose the game and any program that has its files open, then try again. The installed build was left as "
         "it was.";
}

// Removes the build that left Game, now at `left`, or keeps it as the base of the next update.
void settle_previous_build(const fs::path& left, const InstallSite& site, PreviousBuild previous) {
  if (previous == PreviousBuild::kept) {
    std::error_code error;
    drop_kept_build(site);
    fs::rename(left, site.kept_build_dir, error);
    if (!error) return;
  }
  remove_work_tree(left);
}

// Puts the staged tree in Game's place and the previous build in the set-aside folder. Game is
// never emptied and filled by copying, which a file held open (on Windows) or a full disk would stop
// half-way. Where the system can, the two folders are exchanged in one step, so that Game is at no
// moment missing; elsewhere Game is set aside and the staged tree renamed into its place, and a kill
// between the two leaves the previous build set aside for the recovery of the next start. When Game
// cannot be replaced, it is put back as it was and the install fails.
void swap_by_renaming(const fs::path& staged, const InstallSite& site, PreviousBuild previous) {
  std::error_code error;
  const bool had_game = fs::exists(fs::symlink_status(site.game, error));
  if (had_game) {
    switch (exchange_folders(staged, site.game, error)) {
      case Exchanged::yes:
        // The previous build now stands where the staged tree stood, which the recovery clears too.
        fs::rename(staged, site.set_aside_dir, error);
        settle_previous_build(error ? staged : site.set_aside_dir, site, previous);
        return;
      case Exchanged::failed:
        throw Failure(cannot_replace_message(site.game, error));
      case Exchanged::unsupported:
        break;
    }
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
  if (had_game) settle_previous_build(site.set_aside_dir, site, previous);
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
                  const std::vector<RecordedFile>& files, const CancelFlag* cancel, PreviousBuild previous) {
  // A build kept before goes with the wish to keep none, also where there is no build to set aside.
  if (previous == PreviousBuild::removed) drop_kept_build(site);
  try {
    carry_players_files(site.game, staged, cancel);
    write_install_record(staged, files);
    write_local_version(staged, manifest);
    throw_if_cancelled(cancel);
    // The staged files were written without a flush each: they reach the disk here, once, so that
    // Game is never a build whose files a power cut could leave empty.
    make_tree_durable(staged);
    swap_by_renaming(staged, site, previous);
  } catch (const fs::filesystem_error& failure) {
    fail_write("Cannot write " + path_to_utf8(failure.path1()) + ": " + failure.code().message(), failure.code());
  }
  std::error_code error;
  return !fs::exists(fs::symlink_status(site.set_aside_dir, error));
}

}  // namespace qv
