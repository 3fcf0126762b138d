/*
 * Checks that an installed game is compared with the record its install wrote, and that only
 * recorded files are judged. Two of the tests start from installed_game, which lays out three
 * files and records them, then spoil the folder and compare the problems verify_install returns.
 * The damage has to come after the record, since a change made before it would be recorded as
 * correct.
 */
#include "install/record/verify_install.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/errors.h"
#include "install/record/install_record.h"
#include "install/record/recorded_tree.h"
#include "support/failure_of.h"
#include "support/symlinks.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

// The client is present, yet without a record the check must fail with advice instead of reporting
// an intact game.
TEST(VerifyInstall, AGameWithoutItsRecordCannotBeChecked) {
  TempDir dir;
  write_file(dir / "Game" / "Quarnvale.exe", "client");
  EXPECT_EQ(testing_support::failure_of([&] { verify_install(dir / "Game"); }),
            "There is no record of the installed game files to check them against.\nUse Download / Update to "
            "install the game again.");
}

// An installed build of three files, the client executable, with the record an install writes.
fs::path installed_game(const TempDir& dir) {
  const fs::path game = dir / "Game";
  write_file(game / "Quarnvale.exe", "client");
  // Must come before record_tree, which notes the executable bit; otherwise the case below that
  // removes it would find no difference.
  fs::permissions(game / "Quarnvale.exe", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
  write_file(game / "data" / "a.txt", "a");
  write_file(game / "data" / "b.txt", "b");
  // The empty map offers no known digests, so record_tree reads each file to compute its own.
  write_install_record(game, record_tree(game, {}));
  return game;
}

TEST(VerifyInstall, FindsDamageButNeitherThePlayersNorTheLaunchersFiles) {
  TempDir dir;
  const fs::path game = installed_game(dir);
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  const auto progress = [&](std::int64_t done, std::int64_t total) { reports.emplace_back(done, total); };

  EXPECT_EQ(verify_summary(verify_install(game, progress)), "All 3 game files are intact.");
  // Progress counts bytes, not files: "client" is 6 and the two text files 1 each, so the last
  // report must be 8 of 8.
  EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{8}, std::int64_t{8}));

  write_file(game / "data" / "a.txt", "A");  // same size, other content
  fs::remove(game / "data" / "b.txt");
  // What the game and the player write into Game is theirs, never damage.
  write_file(game / "Saved" / "Logs" / "Quarnvale.log", "played");
  write_file(game / "data" / "settings.ini", "volume=3");
  write_file(game / "kx_session.json", "{}");
  const VerifyResult result = verify_install(game);
  // The vectors are compared in order, so problems must come in path order, and the three files
  // added above must not appear.
  EXPECT_EQ(result.problems, (std::vector<FileProblem>{{FileProblem::Kind::changed, "data/a.txt"},
                                                       {FileProblem::Kind::missing, "data/b.txt"}}));
  // The 3 counts recorded files, including the missing one but none of the added ones.
  EXPECT_EQ(verify_summary(result), "3 game files checked: 1 missing, 1 changed.");
}

// A recorded file is Game's only where Game itself holds it: never through a link, and with the
// executable bit it was installed with.
TEST(VerifyInstall, AFileReachedThroughALinkOrWithoutItsModeIsChanged) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& game, const fs::path& outside)> spoil;
    std::vector<FileProblem> problems;
  };
  const std::vector<Case> cases = {
      {"a folder replaced by a link to an outside copy",
       [](const fs::path& game, const fs::path& outside) {
         // The files move along with the folder, so their content still matches the record; only
         // the link on the way makes both of them changed.
         fs::rename(game / "data", outside);
         fs::create_directory_symlink(outside, game / "data");
       },
       {{FileProblem::Kind::changed, "data/a.txt"}, {FileProblem::Kind::changed, "data/b.txt"}}},
      {"a file replaced by a link to an outside copy",
       [](const fs::path& game, const fs::path& outside) {
         // The outside folder does not exist yet, and the rename into it would fail without it.
         fs::create_directory(outside);
         fs::rename(game / "data" / "a.txt", outside / "a.txt");
         fs::create_symlink(outside / "a.txt", game / "data" / "a.txt");
       },
       {{FileProblem::Kind::changed, "data/a.txt"}}},
#ifndef _WIN32
      {"a client that lost its executable bit",
       [](const fs::path& game, const fs::path&) {
         fs::permissions(game / "Quarnvale.exe", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                         fs::perm_options::remove);
       },
       {{FileProblem::Kind::changed, "Quarnvale.exe"}}},
#endif
  };
  // Skips the whole test, including the executable bit case, which itself needs no link.
  if (!testing_support::symlinks_work(TempDir().path())) GTEST_SKIP() << "no symbolic links in this build";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path game = installed_game(dir);
    // Each case gets a fresh install, so one kind of damage cannot show up in the next.
    c.spoil(game, dir / "outside");
    EXPECT_EQ(verify_install(game).problems, c.problems);
  }
}

}  // namespace
}  // namespace qv
