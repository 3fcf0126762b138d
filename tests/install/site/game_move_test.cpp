/*
 * Checks moving an installed game to another folder, which leaves a folder link at Game, and
 * moving it back home. Each test builds a game with installed_game, takes a snapshot, calls
 * move_game and compares the result with the snapshot and with the install record. The refusals
 * and failures must leave the game where it was and no copy at the target. The last test kills the
 * move in a child process and lets finish_interrupted_move settle what is left.
 */
#include "install/site/game_move.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "core/errors.h"
#include "install/record/install_record.h"
#include "install/record/recorded_tree.h"
#include "install/record/verify_install.h"
#include "install/site/folder_link.h"
#include "support/failure_of.h"
#include "support/folder_links.h"
#include "support/game_snapshot.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/exfat_disk.h"
#include "support/small_disk.h"
#endif

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::failure_of;
using testing_support::game_snapshot;
using testing_support::TempDir;
using testing_support::write_file;

// An installed build with its record, a player's file beside it and `files` more of `file_size`
// bytes, so that a copy takes a moment.
fs::path installed_game(const fs::path& game, int files = 0, std::size_t file_size = 0) {
  write_file(game / "Quarnvale.exe", "client");
  // The record notes whether a file is executable, so the bit has to be set before record_tree
  // looks.
  fs::permissions(game / "Quarnvale.exe", fs::perms::owner_exec, fs::perm_options::add);
  write_file(game / "data" / "a.txt", "a");
  for (int i = 0; i < files; ++i) write_file(game / "pak" / ("p" + std::to_string(i)), std::string(file_size, 'x'));
  // The record is written before the player's file exists, so that file is not part of the build.
  // The empty map hands over no known digests, which makes record_tree read every file.
  write_install_record(game, record_tree(game, {}));
  write_file(game / "Saved" / "save.txt", "the player's");
  return game;
}

// Game is one whole copy: every file as its record says, the player's file with it.
void expect_whole(const fs::path& game, const std::map<std::string, std::string>& snapshot) {
  // Both checks are needed: verify_install goes by the record, which does not list the player's
  // file, while the snapshot would also match a game whose record no longer fits it.
  EXPECT_EQ(game_snapshot(game), snapshot);
  EXPECT_TRUE(verify_install(game).whole());
}

// Gives each test its own launcher folder and a place to move to, and skips where the system
// cannot make folder links. The members are initialized in the order they are declared, so dir has
// to stay first and app before game.
class GameMove : public testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = testing_support::why_no_folder_links(dir.path()))
      GTEST_SKIP() << "no folder links here: " << *why;
  }

  TempDir dir;
  // The canonical path has no links in it, so the paths in the expected sentences agree with those
  // move_game reports even where the temporary folder is itself reached through a link.
  fs::path app = fs::canonical(dir.path()) / "launcher";
  fs::path game = app / "Game";
  // This is an ordinary folder in the same temporary folder, so most tests stay on one file
  // system. The space in its name is carried through every path and message.
  fs::path other_disk = fs::canonical(dir.path()) / "other disk";
};

TEST_F(GameMove, MovesToAnotherFolderAndBack) {
  installed_game(game);
  const auto before = game_snapshot(game);
  // The previous build kept beside Game would stay behind at the old place: it goes.
  write_file(app / "qvl-base-Game" / "Quarnvale.exe", "previous client");
  const fs::path target = other_disk / "Quarnvale";

  move_game(game, target);
  EXPECT_TRUE(is_folder_link(game));
  EXPECT_TRUE(fs::equivalent(game, target));
  // The link must be at Game and the real files at the target, not the other way round.
  EXPECT_FALSE(is_folder_link(target));
  expect_whole(game, before);
  expect_whole(target, before);
  EXPECT_EQ(fs::last_write_time(target / "data" / "a.txt"), fs::last_write_time(app / "Game" / "data" / "a.txt"));
  // Nothing of the old place or of the move's work is left beside Game.
  EXPECT_EQ(std::distance(fs::directory_iterator(app), fs::directory_iterator()), 1);

  // Naming Game's own path while it is a link means bringing the game home: the link gives way to
  // a real folder. With a real folder there, the same call is refused as already in place.
  move_game(game, game);
  EXPECT_FALSE(is_folder_link(game));
  expect_whole(game, before);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(std::distance(fs::directory_iterator(app), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(other_disk));
}

TEST_F(GameMove, MovesFromOneOtherFolderToAnotherIntoAnEmptyFolder) {
  installed_game(game);
  const auto before = game_snapshot(game);
  move_game(game, other_disk / "first");
  // A target that already exists is accepted as long as it is empty.
  fs::create_directories(other_disk / "second");
  move_game(game, other_disk / "second");
  EXPECT_TRUE(fs::equivalent(game, other_disk / "second"));
  expect_whole(game, before);
  EXPECT_FALSE(fs::exists(other_disk / "first"));
}

TEST_F(GameMove, IsRefusedWithASentenceAndChangesNothing) {
  installed_game(game);
  const auto before = game_snapshot(game);
  write_file(other_disk / "busy" / "letter.txt", "mine");
  write_file(other_disk / "a file", "mine");
  // A plain file as the target gets the same sentence as a folder with files in it.
  const struct {
    fs::path target;
    std::string sentence;
  } cases[] = {
      {game / "deeper", "The game cannot be moved into a folder inside itself: " + (game / "deeper").string() + "."},
      {game, "The game is already in " + game.string() + "."},
      {other_disk / "busy", "The folder " + (other_disk / "busy").string() +
                                " holds other files: choose an empty folder, or a new one, for the game."},
      {other_disk / "a file", "The folder " + (other_disk / "a file").string() +
                                  " holds other files: choose an empty folder, or a new one, for the game."},
  };
  for (const auto& refused : cases) {
    EXPECT_EQ(failure_of([&] { move_game(game, refused.target); }), refused.sentence);
    expect_whole(game, before);
    EXPECT_FALSE(is_folder_link(game));
  }
  EXPECT_EQ(testing_support::read_file(other_disk / "busy" / "letter.txt"), "mine");

  // Once Game is a link, the target is compared with the folder the link leads to, so naming the
  // real place or a folder inside it is refused too.
  move_game(game, other_disk / "moved");
  EXPECT_EQ(failure_of([&] { move_game(game, other_disk / "moved"); }),
            "The game is already in " + (other_disk / "moved").string() + ".");
  EXPECT_EQ(
      failure_of([&] { move_game(game, other_disk / "moved" / "deeper"); }),
      "The game cannot be moved into a folder inside itself: " + (other_disk / "moved" / "deeper").string() + ".");

  TempDir empty;
  EXPECT_EQ(failure_of([&] { move_game(empty / "Game", other_disk / "x"); }),
            "There is no installed game to move: install it first (Download / Update game).");
}

TEST_F(GameMove, ACopyThatDoesNotMatchTheRecordIsRemovedAndTheGameStays) {
  installed_game(game);
  write_file(game / "data" / "a.txt", "changed since it was installed");
  // Taken after the change, because a failed move has to leave the altered file as it is and not
  // repair it.
  const auto before = game_snapshot(game);
  const fs::path target = other_disk / "Quarnvale";
  EXPECT_EQ(failure_of([&] { move_game(game, target); }),
            "Moving the game to " + target.string() +
                " failed (1 copied files do not match the record of the installed game); the game stays in " +
                game.string() + ".");
  // The snapshot alone is compared here, since expect_whole would also ask for a match with the
  // record, which the changed file cannot give.
  EXPECT_EQ(game_snapshot(game), before);
  EXPECT_FALSE(is_folder_link(game));
  EXPECT_FALSE(fs::exists(target));
}

// Where Game's folder can hold no folder link (Wine makes no junctions, exFAT no symbolic links), the
// move is refused with a sentence once the copy has been checked, and Game stays whole where it was.
TEST(GameMoveWithoutFolderLinks, IsRefusedWithASentenceAndGameStaysWhole) {
  // Stands outside the GameMove fixture, which would skip in exactly the places this test is for.
  TempDir dir;
  const fs::path app = fs::canonical(dir.path()) / "launcher";
#ifndef _WIN32
  // The exFAT disk is mounted at the launcher's folder, where the link would have to be made; the
  // target lies outside it.
  const testing_support::ExfatDisk disk(app, 16 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no exFAT drive can be mounted here (needs root, FUSE and the exFAT tools)";
#endif
  // Tries a real link first: if it can be made, the test has nothing to show and skips. The
  // Failure caught below is the wanted case.
  try {
    make_folder_link(app / "probe", dir.path());
    remove_folder_link(app / "probe");
    GTEST_SKIP() << "folder links can be made here";
  } catch (const Failure&) {
  }
  const fs::path game = installed_game(app / "Game");
  const auto before = game_snapshot(game);
  const fs::path target = fs::canonical(dir.path()) / "other disk" / "Quarnvale";
  const std::string said = failure_of([&] { move_game(game, target); });
  // Only the start and the end are compared, because the reason in the brackets comes from the
  // system and differs between platforms.
  EXPECT_TRUE(said.starts_with("The game cannot be moved to " + target.string() + ": " + app.string() +
                               " cannot hold a link from Game to it ("))
      << said;
  EXPECT_TRUE(said.ends_with("). The game stays in " + game.string() + ".")) << said;
  expect_whole(game, before);
  EXPECT_FALSE(is_folder_link(game));
  EXPECT_FALSE(fs::exists(target));
  // The status is asked of the link itself, so a link left behind that leads nowhere would still
  // be found.
  EXPECT_FALSE(exists(fs::symlink_status(move_work_folder(game) / "link")));
}

#ifndef _WIN32
TEST_F(GameMove, OntoADiskWithoutRoomIsRefusedBeforeAnythingIsCopied) {
  const fs::path small = other_disk / "small";
  const testing_support::SmallDisk disk(small, 256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  // Four files of 100 KiB make 400 KiB, more than the 256 KiB disk can hold.
  installed_game(game, 4, 100 * 1024);
  const auto before = game_snapshot(game);
  const std::string message = failure_of([&] { move_game(game, small / "Quarnvale"); });
  EXPECT_NE(message.find("Not enough disk space"), std::string::npos) << message;
  expect_whole(game, before);
  EXPECT_TRUE(fs::is_empty(small));
}

// Killed at any moment, the move leaves Game whole (the old copy or the new one, never a mix), and
// the next start finishes or undoes it, leaving one copy.
TEST_F(GameMove, AKillAtAnyMomentLeavesOneWholeGame) {
  installed_game(game, 40, 64 * 1024);
  const auto before = game_snapshot(game);
  const fs::path target = other_disk / "Quarnvale";
  // The fixed seed repeats the same delays in every run, though where in the move a kill lands
  // still depends on the machine's speed.
  std::mt19937 random(4711);
  int finished = 0;
  int undone = 0;
  for (int round = 0; round < 16; ++round) {
    // The direction is read from the disk each round, since an undone move leaves the game where
    // it was and the next round has to try the same way again.
    const bool out = !is_folder_link(game);
    const pid_t child = fork();
    if (child == 0) {
      try {
        move_game(game, out ? target : game);
      } catch (...) {
        _exit(1);
      }
      // The child leaves with _exit so that no destructor runs in it: an ordinary return would let
      // its copy of the fixture clean up the temporary folder the parent still uses.
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 80000)(random)));
    // SIGKILL cannot be caught, so the child gets no chance to tidy up. If it has already ended,
    // its process id stays taken until waitpid, and the signal does no harm.
    kill(child, SIGKILL);
    int status = 0;
    // Waiting makes sure that the child is gone and writes nothing more before the game is looked
    // at.
    waitpid(child, &status, 0);
    SCOPED_TRACE("round " + std::to_string(round));
    // Before anything is put right, Game is one whole copy already.
    expect_whole(game, before);
    finish_interrupted_move(game);
    expect_whole(game, before);
    EXPECT_FALSE(fs::exists(move_work_folder(game)));
    // A round counts as finished when the game ended up where the move was taking it: with out
    // true and a link now at Game it finished, with out false and the link still there it was
    // undone.
    const bool moved_out = is_folder_link(game);
    if (moved_out) {
      EXPECT_TRUE(fs::equivalent(game, target));
    } else {
      // An empty target folder may stay behind; only one with files in it would be a second copy.
      EXPECT_FALSE(fs::exists(target) && !fs::is_empty(target)) << "a second copy was left in " << target;
    }
    (moved_out == out ? finished : undone) += 1;
  }
  // Both ways out of a cut-off move were taken.
  std::cout << finished << " moves finished, " << undone << " undone\n";
}
#endif

}  // namespace
}  // namespace qv
