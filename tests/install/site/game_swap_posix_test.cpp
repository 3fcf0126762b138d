// The swap seen step by step: this test program's own `rename` is found before the C library's, so
// every rename the swap makes (through std::filesystem) passes here first and notes whether Game was
// there at that moment. A program of its own, so that no other test's renames pass through it.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "install/manifest.h"
#include "install/site/folder_exchange.h"
#include "install/site/game_swap.h"
#include "support/temp_dir.h"

namespace {

std::atomic<const char*> watched_game{nullptr};
std::atomic<int> renames_without_game{0};

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  if (const char* game = watched_game.load(); game != nullptr && ::access(game, F_OK) != 0) ++renames_without_game;
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Where the file system exchanges two folders in one step, Game is there at every step of the swap:
// a kill anywhere in it leaves a Game, never only the set-aside build for the next start to put back.
TEST(GameSwapSteps, GameIsThereAtEveryStepWhereFoldersCanBeExchanged) {
  TempDir dir;
  write_file(dir / "probe-a" / "a", "a");
  write_file(dir / "probe-b" / "b", "b");
  std::error_code error;
  if (exchange_folders(dir / "probe-a", dir / "probe-b", error) != Exchanged::yes) {
    GTEST_SKIP() << "this file system exchanges no folders: " << error.message();
  }
  EXPECT_EQ(read_file(dir / "probe-a" / "b"), "b");

  const fs::path game = dir / "Game";
  write_file(game / "Quarnvale.exe", "old");
  const InstallSite site = install_site(game);
  const StagingFolder staging(site.staging_dir);
  write_file(site.staging_dir / "Quarnvale.exe", "new");
  const std::string watched = game.string();
  watched_game = watched.c_str();
  const bool removed = put_in_place(site.staging_dir, site, {{"version", "2.0"}}, {}, nullptr, PreviousBuild::removed);
  watched_game = nullptr;

  EXPECT_EQ(renames_without_game.load(), 0);
  EXPECT_TRUE(removed);
  EXPECT_EQ(read_file(game / "Quarnvale.exe"), "new");
  EXPECT_EQ(read_local_version(game).value("version", ""), "2.0");
  EXPECT_FALSE(fs::exists(site.staging_dir));
  EXPECT_FALSE(fs::exists(site.set_aside_dir));
}

}  // namespace
}  // namespace qv
