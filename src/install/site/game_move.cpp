#include "install/site/game_move.h"

#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/atomic_file.h"
#include "core/contained_path.h"
#include "core/errors.h"
#include "core/folder_walk.h"
#include "core/json_text.h"
#include "core/path_text.h"
#include "install/record/install_record.h"
#include "install/record/verify_install.h"
#include "install/site/disk_space.h"
#include "install/site/folder_exchange.h"
#include "install/site/folder_link.h"
#include "install/site/install_lock.h"
#include "install/site/install_site.h"
#include "install/site/tree_durability.h"

namespace qv {
namespace fs = std::filesystem;
namespace {

// One move, as its journal keeps it.
struct Move {
  fs::path game;         // Game as the launcher names it: a folder, or a link to one
  fs::path from;         // where the game's files are now
  fs::path to;           // where they are copied
  bool to_made = false;  // `to` did not exist: an undone move removes it whole, else only what it holds
  bool back = false;     // `to` is the work folder beside Game, which takes Game's place itself
};

enum class Stage { copy, change, clean };

fs::path journal_path(const fs::path& work) { return work / "move.json"; }
// What takes Game's name: a link to the new place, or (moving back) the copy itself.
fs::path fresh_entry(const Move& move) { return move.back ? move.to : move_work_folder(move.game) / "link"; }
fs::path old_entry(const Move& move) { return move_work_folder(move.game) / "old"; }

bool exists_as_anything(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

void write_journal(const Move& move, Stage stage) {
  const char* names[] = {"copy", "change", "clean"};
  Json journal = Json::object();
  journal["stage"] = names[static_cast<int>(stage)];
  journal["from"] = path_to_utf8(move.from);
  journal["to"] = path_to_utf8(move.to);
  journal["to_made"] = move.to_made;
  journal["back"] = move.back;
  write_file_atomically(journal_path(move_work_folder(move.game)), dump_file_form(journal));
}

// The journal's move, or nothing when it is missing or not one the launcher could have written.
std::optional<std::pair<Move, Stage>> read_journal(const fs::path& game_dir) {
  try {
    const Json journal = decode_json_body(read_file_bytes(journal_path(move_work_folder(game_dir))));
    Move move{game_dir, path_from_utf8(journal.at("from").get<std::string>()),
              path_from_utf8(journal.at("to").get<std::string>()), journal.at("to_made").get<bool>(),
              journal.at("back").get<bool>()};
    const std::string stage = journal.at("stage").get<std::string>();
    if (!move.from.is_absolute() || !move.to.is_absolute()) return std::nullopt;
    // Moving back copies only into the launcher's own work folder.
    if (move.back && move.to != move_work_folder(game_dir) / "game") return std::nullopt;
    if (stage == "copy") return std::pair{move, Stage::copy};
    if (stage == "change") return std::pair{move, Stage::change};
    if (stage == "clean") return std::pair{move, Stage::clean};
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Removes what stands at `path`: a link itself, never what it leads to; a folder with all it holds.
void remove_entry(const fs::path& path) {
  if (!remove_folder_link(path)) remove_work_tree(path);
}

// Copies the tree `from` into the folder `to`: folders, files with their modes and times, links as
// links. Folders get their modes once everything is in them, so a read-only one can be filled.
void copy_tree(const fs::path& from, const fs::path& to, std::int64_t total, const MoveProgress& progress,
               const CancelFlag* cancel) {
  std::vector<std::pair<fs::path, fs::perms>> folders;
  std::int64_t done = 0;
  fs::create_directories(to);
  walk_folder(from, [&](const WalkedEntry& entry) {
    throw_if_cancelled(cancel);
    const fs::path copy = to / entry.relative;
    if (fs::is_symlink(entry.status)) {
      fs::copy_symlink(entry.path, copy);
    } else if (fs::is_directory(entry.status)) {
      fs::create_directory(copy);
      folders.emplace_back(copy, entry.status.permissions());
    } else if (fs::is_regular_file(entry.status)) {
      fs::copy_file(entry.path, copy);
      fs::last_write_time(copy, fs::last_write_time(entry.path));
      done += static_cast<std::int64_t>(fs::file_size(entry.path));
      if (progress) progress(MoveStep::copying, done, total);
    }
    // Anything else (a device, a socket) is no game file and stays behind.
  });
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    fs::permissions(folder->first, folder->second);
  }
}

std::int64_t tree_size(const fs::path& root) {
  std::int64_t size = 0;
  walk_folder(root, [&](const WalkedEntry& entry) {
    std::error_code error;
    const auto bytes = fs::is_regular_file(entry.status) ? fs::file_size(entry.path, error) : 0;
    if (!error) size += static_cast<std::int64_t>(bytes);
  });
  return size;
}

// Takes back what an unfinished move made: the new entry and the copy. Game is as it was.
void undo(const Move& move) {
  remove_entry(fresh_entry(move));
  if (move.back) return;
  if (move.to_made) {
    remove_work_tree(move.to);
    return;
  }
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(move.to, error)) remove_entry(entry.path());
}

// Removes the old place once Game names the new one.
void clean(const Move& move) {
  remove_entry(fresh_entry(move));
  remove_entry(old_entry(move));
  // The old place was the player's folder elsewhere (Game was a link): the game's files go with it.
  if (move.from != move.game) remove_work_tree(move.from);
}

// Whether Game already names the move's new place.
bool changed(const Move& move) {
  std::error_code error;
  if (move.back) return exists_as_anything(move.game) && !is_folder_link(move.game);
  return is_folder_link(move.game) && fs::equivalent(move.game, move.to, error);
}

// Game's name goes from the old place to the new one: in one exchange where the system can, else
// by setting the old aside and renaming the new in (a kill between is put right by the next start).
void change_over(const Move& move) {
  const fs::path fresh = fresh_entry(move);
  std::error_code error;
  if (exchange_folders(fresh, move.game, error) == Exchanged::yes) {
    fs::rename(fresh, old_entry(move));
    return;
  }
  fs::rename(move.game, old_entry(move));
  fs::rename(fresh, move.game);
}

// The folder where the game's files are: Game, or the folder that Game links to.
fs::path where_the_game_is(const fs::path& game_dir) {
  if (!is_folder_link(game_dir)) return game_dir;
  return install_site(game_dir).game;
}

bool is_inside(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

fs::path move_work_folder(const fs::path& game_dir) {
  return game_dir.parent_path() / (fs::path("qvl-move-") += game_dir.filename());
}

void move_game(const fs::path& game_dir_given, const fs::path& target_given, const MoveProgress& progress,
               const CancelFlag* cancel) {
  const fs::path game_dir = fs::absolute(game_dir_given).lexically_normal();
  finish_interrupted_move(game_dir);
  const fs::path from = where_the_game_is(game_dir);
  if (!read_install_record(from)) {
    throw Failure("There is no installed game to move: install it first (Download / Update game).");
  }
  const fs::path asked = fs::absolute(target_given).lexically_normal();
  const bool back = asked == game_dir;
  const fs::path real_asked = resolve_path(asked);
  const fs::path real_from = resolve_path(from);
  if (back ? from == game_dir : real_asked == real_from) {
    throw Failure("The game is already in " + path_to_utf8(asked) + ".");
  }
  if (!back && (is_inside(real_asked, real_from) || is_inside(asked, game_dir))) {
    throw Failure("The game cannot be moved into a folder inside itself: " + path_to_utf8(asked) + ".");
  }
  Move move{game_dir, from, back ? move_work_folder(game_dir) / "game" : asked, false, back};
  std::error_code error;
  if (!back) {
    const auto status = fs::status(asked, error);
    if (fs::exists(status) && (!fs::is_directory(status) || !fs::is_empty(asked, error) || error)) {
      throw Failure("The folder " + path_to_utf8(asked) +
                    " holds other files: choose an empty folder, or a new one, for the game.");
    }
    move.to_made = !fs::exists(status);
  }

  const fs::path work = move_work_folder(game_dir);
  const auto move_lock = InstallLock::try_take(work / "move.lock");
  const fs::path install_lock_file = install_site(game_dir).lock_file();
  auto install_lock = InstallLock::try_take(install_lock_file);
  if (!move_lock || !install_lock) {
    throw Failure("Another launcher is installing or moving the game right now; try again once it is done.",
                  FailureKind::busy);
  }
  // The previous build kept as the next update's base lies beside the folder the game leaves, where
  // no update would find it again.
  drop_kept_build(install_site(game_dir));
  const std::int64_t size = tree_size(from);
  require_free_space(move.to, size);

  write_journal(move, Stage::copy);
  std::optional<std::string> link_refused;
  try {
    copy_tree(from, move.to, size, progress, cancel);
    // On the disk before Game is switched to it: a power cut afterwards must not find it half written.
    make_tree_durable(move.to);
    if (progress) progress(MoveStep::checking, 0, size);
    const VerifyResult check = verify_install(
        move.to,
        [&](std::int64_t done, std::int64_t total) {
          if (progress) progress(MoveStep::checking, done, total);
        },
        cancel);
    if (!check.whole()) {
      throw Failure(std::to_string(check.problems.size()) +
                    " copied files do not match the record of the installed game");
    }
    if (!back) {
      try {
        make_folder_link(fresh_entry(move), move.to);
      } catch (const Failure& failure) {
        link_refused = failure.what();
        throw;
      }
    }
  } catch (const Cancelled&) {
    undo(move);
    fs::remove(journal_path(work), error);
    throw;
  } catch (const std::exception& failure) {
    undo(move);
    fs::remove(journal_path(work), error);
    if (link_refused) {
      // Windows' messages end in a full stop of their own.
      while (link_refused->ends_with('.')) link_refused->pop_back();
      throw Failure("The game cannot be moved to " + path_to_utf8(asked) + ": " + path_to_utf8(game_dir.parent_path()) +
                    " cannot hold a link from Game to it (" + *link_refused + "). The game stays in " +
                    path_to_utf8(from) + ".");
    }
    std::string reason = failure.what();
    if (const auto* system = dynamic_cast<const fs::filesystem_error*>(&failure)) {
      reason = is_disk_full(system->code()) ? "the disk is full" : system->code().message();
    }
    throw Failure("Moving the game to " + path_to_utf8(back ? game_dir : asked) + " failed (" + reason +
                  "); the game stays in " + path_to_utf8(from) + ".");
  }
  if (progress) progress(MoveStep::switching, size, size);
  write_journal(move, Stage::change);
  try {
    change_over(move);
  } catch (const fs::filesystem_error& failure) {
    // Game could not be renamed (on Windows, while a program holds a file in it open): it stays.
    if (!exists_as_anything(game_dir)) fs::rename(old_entry(move), game_dir, error);
    if (!changed(move)) {
      undo(move);
      fs::remove(journal_path(work), error);
      throw Failure("Cannot put the moved game in place of " + path_to_utf8(game_dir) + " (" +
                    failure.code().message() + "); the game stays in " + path_to_utf8(from) + ".");
    }
  }
  write_journal(move, Stage::clean);
  clean(move);
  fs::remove(journal_path(work), error);
  move_lock->release_removing_folder();
  // The lock beside the old place goes too, unless a download of its own waits there.
  install_lock.reset();
  fs::remove(install_lock_file, error);
  fs::remove(install_lock_file.parent_path(), error);
}

void finish_interrupted_move(const fs::path& game_dir_given) {
  const fs::path game_dir = fs::absolute(game_dir_given).lexically_normal();
  const fs::path work = move_work_folder(game_dir);
  if (!exists_as_anything(work)) return;
  try {
    const auto lock = InstallLock::try_take(work / "move.lock");
    if (!lock) return;
    if (const auto journal = read_journal(game_dir)) {
      const auto& [move, stage] = *journal;
      // Cut off between setting the old place aside and renaming the new one in: the copy was checked.
      if (stage == Stage::change && !exists_as_anything(game_dir) && exists_as_anything(fresh_entry(move))) {
        fs::rename(fresh_entry(move), game_dir);
      }
      if (stage == Stage::clean || (stage == Stage::change && changed(move))) {
        clean(move);
      } else {
        undo(move);
      }
    } else if (!exists_as_anything(game_dir) && exists_as_anything(work / "old")) {
      // No journal to go by: the old place is known whole.
      fs::rename(work / "old", game_dir);
    }
    // The lock's folder is the move's, with the journal and whatever of the move is left in it.
    if (exists_as_anything(game_dir)) lock->release_removing_folder();
  } catch (const std::exception&) {
    // The next start tries again.
  }
}

}  // namespace qv
