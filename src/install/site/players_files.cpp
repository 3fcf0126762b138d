#include "install/site/players_files.h"

#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "core/folder_walk.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "install/game_path.h"
#include "install/record/install_record.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

const std::string LEFT_AS_IT_WAS = "The installed build was left as it was.";

Failure unreadable_folder(const FolderUnreadable& failure) {
  return Failure("Cannot carry your files in Game over to the new build: the folder " + path_to_utf8(failure.folder()) +
                 " cannot be read (" + failure.error().message() + "). " + LEFT_AS_IT_WAS +
                 " Make that folder readable for your user account (a game once run as another user or as "
                 "administrator may own it), then try again.");
}

Failure build_takes_the_place_of(const fs::path& players, const std::string& what_the_build_puts) {
  return Failure("Cannot carry your file " + path_to_utf8(players) + " over to the new build: the new build puts " +
                 what_the_build_puts + ". " + LEFT_AS_IT_WAS + " Move that file out of Game, then try again.");
}

Failure link_leaves_game(const fs::path& link) {
  return Failure("Cannot carry the link " + path_to_utf8(link) +
                 " over to the new build: it leads outside Game, and the launcher does not follow such links. " +
                 LEFT_AS_IT_WAS + " What the link leads to is untouched; move the link out of Game, then try again.");
}

bool is_or_passes_a_link(const fs::file_status& status) {
  return fs::is_symlink(status) || status.type() == fs::file_type::unknown;
}

void copy_file_with_times(const fs::path& from, const fs::path& to, const fs::file_status& status) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, status.permissions());
  fs::last_write_time(to, fs::last_write_time(from));
}

// What the walk of Game found of the player's, to be made in the staged tree once the walk is whole.
struct Carried {
  std::vector<WalkedEntry> files;
  std::vector<WalkedEntry> links;
  std::vector<fs::path> empty_folders;
};

}  // namespace

void carry_players_files(const fs::path& game, const std::optional<InstallRecord>& previous, const fs::path& staged,
                         const CancelFlag* cancel) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(game, error))) return;
  std::set<std::string> brought;
  if (previous) {
    for (const RecordedFile& file : previous->files) brought.insert(file.path);
  }

  // Game is walked whole before anything is made, so a folder that cannot be read stops the install
  // with nothing carried and Game untouched.
  Carried carried;
  std::set<fs::path> folders;    // of Game, by their path inside it
  std::set<fs::path> not_empty;  // folders that hold anything
  try {
    walk_folder(game, [&](const WalkedEntry& entry) {
      throw_if_cancelled(cancel);
      not_empty.insert(entry.relative.parent_path());
      const std::string key = generic_path_to_utf8(entry.relative);
      if (key == LOCAL_VERSION_FILE || key == INSTALL_RECORD_FILE || brought.contains(key)) return;
      if (fs::is_directory(entry.status)) {
        folders.insert(entry.relative);
        return;
      }
      const fs::file_status in_build = status_inside(staged, key);
      if (fs::is_symlink(entry.status)) {
        // A link where the build puts something of its own is the build's to replace (a link the
        // previous build brought is not in its record).
        if (in_build.type() == fs::file_type::not_found) carried.links.push_back(entry);
        return;
      }
      if (in_build.type() == fs::file_type::not_found) {
        carried.files.push_back(entry);
      } else if (fs::is_directory(in_build)) {
        throw build_takes_the_place_of(entry.path, "a folder in its place");
      } else if (in_build.type() == fs::file_type::unknown) {
        // A folder on the way is a file or a link in the new build.
        throw build_takes_the_place_of(entry.path, "a file or a link in place of a folder above it");
      }
      // Otherwise the build brings a file of that name, which stays the build's.
    });
  } catch (const FolderUnreadable& failure) {
    throw unreadable_folder(failure);
  }
  for (const fs::path& folder : folders) {
    if (!not_empty.contains(folder) &&
        status_inside(staged, generic_path_to_utf8(folder)).type() == fs::file_type::not_found) {
      carried.empty_folders.push_back(folder);
    }
  }

  // A link is carried where, followed from its folder, it stays inside Game without passing
  // through another link, of Game or of the new build.
  const auto is_link = [&](std::string_view path) {
    return is_or_passes_a_link(status_inside(game, path)) || is_or_passes_a_link(status_inside(staged, path));
  };
  std::vector<fs::path> link_targets;
  for (const WalkedEntry& link : carried.links) {
    link_targets.push_back(fs::read_symlink(link.path, error));
    if (error) throw unreadable_folder(FolderUnreadable(link.path.parent_path(), error));
    if (!link_stays_inside(generic_path_to_utf8(link.relative), generic_path_to_utf8(link_targets.back()), is_link)) {
      throw link_leaves_game(link.path);
    }
  }

  for (const WalkedEntry& file : carried.files) {
    throw_if_cancelled(cancel);
    const fs::path target = staged / file.relative;
    fs::create_directories(target.parent_path());
    std::error_code not_linked;
    fs::create_hard_link(file.path, target, not_linked);
    if (!not_linked) continue;
    try {
      copy_file_with_times(file.path, target, file.status);
    } catch (const fs::filesystem_error& failure) {
      // A full disk is told by the install, which knows the room the new build still needs.
      fail_write("Cannot carry your file " + path_to_utf8(file.path) +
                     " over to the new build: " + failure.code().message() + ". " + LEFT_AS_IT_WAS,
                 failure.code());
    }
  }
  for (std::size_t i = 0; i < carried.links.size(); ++i) {
    const fs::path made = staged / carried.links[i].relative;
    fs::create_directories(made.parent_path());
    // Made as the system copies a link (of a file or of a folder), then held to the target checked.
    fs::copy_symlink(carried.links[i].path, made);
    if (fs::read_symlink(made) != link_targets[i]) throw link_leaves_game(carried.links[i].path);
  }
  for (const fs::path& folder : carried.empty_folders) fs::create_directories(staged / folder);
}

}  // namespace qv
