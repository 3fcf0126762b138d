#include "install/site/game_swap.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include "support/small_disk.h"
#endif

#include <map>
#include <string>

#include "core/errors.h"
#include "core/path_text.h"
#include "install/manifest.h"
#include "install/record/install_record.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

Json manifest_for(const std::string& version) {
  return {{"product", "Quarnvale"}, {"version", version}, {"sha256", std::string(64, 'a')}};
}

// A recorded file with nothing but its path: the swap carries the record as it is.
RecordedFile recorded(const std::string& path) {
  RecordedFile file;
  file.path = path;
  return file;
}

// Every file under `root` with its content, "/"-separated.
std::map<std::string, std::string> files_in(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[generic_path_to_utf8(entry.path().lexically_relative(root))] = read_file(entry.path());
  }
  return files;
}

// A Game holding the old build, its records and a file the player wrote, and a new build staged
// beside it.
class GameSwap : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(game);
    lay_out(game, "old");
    write_install_record(game, {recorded("Quarnvale.exe"), recorded("data/build.txt")});
    write_local_version(game, manifest_for("1.0"));
    write_file(game / "Saved" / "save.txt", "player's");
  }

  static void lay_out(const fs::path& tree, const std::string& marker) {
    write_file(tree / "Quarnvale.exe", marker);
    write_file(tree / "data" / "build.txt", marker);
  }

  // Stages the new build and puts it in place.
  bool swap() {
    const StagingFolder staging(site.staging_dir);
    lay_out(site.staging_dir, "new");
    return put_in_place(site.staging_dir, site, manifest_for("2.0"),
                        {recorded("Quarnvale.exe"), recorded("data/build.txt")}, nullptr, PreviousBuild::removed);
  }

  TempDir dir;
  fs::path game = dir / "Game";
  InstallSite site = install_site(game);
};

TEST_F(GameSwap, TheNewBuildTakesGamesPlaceWithThePlayersFiles) {
  EXPECT_TRUE(swap());
  auto files = files_in(game);
  EXPECT_EQ(files["Quarnvale.exe"], "new");
  EXPECT_EQ(files["data/build.txt"], "new");
  EXPECT_EQ(files["Saved/save.txt"], "player's");
  EXPECT_EQ(read_local_version(game).value("version", ""), "2.0");
  ASSERT_TRUE(read_install_record(game).has_value());
  EXPECT_EQ(read_install_record(game)->files.size(), 2u);
  EXPECT_FALSE(fs::exists(site.staging_dir));
  EXPECT_FALSE(fs::exists(site.set_aside_dir));
}

// Game that cannot be renamed (on Windows a file in it held open, as a running game holds its own;
// on Linux a file system mounted there) is never emptied and filled: the swap fails and Game keeps
// the old build with both its records.
TEST_F(GameSwap, AGameThatCannotBeRenamedStaysAsItWas) {
#ifdef _WIN32
  // Held as a running game holds it: its executable open, and Game its working directory (a handle
  // on the folder without delete sharing; Wine, unlike Windows, refuses the rename for that one only).
  const auto hold = [](const fs::path& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  struct Held {
    HANDLE handle;
    ~Held() {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
  };
  const Held executable{hold(game / "Quarnvale.exe")};
  const Held folder{hold(game)};
  ASSERT_NE(executable.handle, INVALID_HANDLE_VALUE);
  ASSERT_NE(folder.handle, INVALID_HANDLE_VALUE);
#else
  const auto before_mount = files_in(game);
  testing_support::SmallDisk disk(game, 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  for (const auto& [path, content] : before_mount) write_file(game / path, content);
#endif
  const auto before = files_in(game);
  try {
    swap();
    ADD_FAILURE() << "swapped";
  } catch (const Failure& failure) {
    const std::string text = failure.what();
    EXPECT_EQ(text.rfind("Cannot put the new build in place of " + path_to_utf8(site.game) + ": ", 0), 0u) << text;
    EXPECT_TRUE(
        text.ends_with("\nClose the game and any program that has its files open, then try again. The "
                       "installed build was left as it was."))
        << text;
  }
  EXPECT_EQ(files_in(game), before);
  EXPECT_EQ(read_local_version(game).value("version", ""), "1.0");
  EXPECT_TRUE(read_install_record(game).has_value());
  EXPECT_FALSE(fs::exists(site.staging_dir));
  EXPECT_FALSE(fs::exists(site.set_aside_dir));
}

// What a swap killed between its steps leaves is put right by the next run: Game is then one whole
// build with its records, and no work folder is left.
TEST_F(GameSwap, RecoveryAfterAKillLeavesOneWholeBuild) {
  struct Case {
    const char* killed;
    bool game_set_aside;  // Game renamed away, the staged build not yet in its place
    bool swapped;         // the staged build in place, the previous one not yet removed
    bool exchanged;       // the staged build in place, the previous one where the staged one stood
    const char* build;
  };
  const Case cases[] = {
      {"while staging", false, false, false, "old"},
      {"between the two renames", true, false, false, "old"},
      {"before the previous build was removed", false, true, false, "new"},
      {"after the exchange, before the previous build was set aside", false, false, true, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.killed);
    TempDir place;
    const fs::path killed_game = place / "Game";
    const InstallSite killed = install_site(killed_game);
    fs::create_directories(killed_game);
    lay_out(killed_game, "old");
    write_local_version(killed_game, manifest_for("1.0"));
    lay_out(killed.staging_dir, "new");
    write_local_version(killed.staging_dir, manifest_for("2.0"));
    if (c.game_set_aside) fs::rename(killed_game, killed.set_aside_dir);
    if (c.swapped) {
      fs::rename(killed_game, killed.set_aside_dir);
      fs::rename(killed.staging_dir, killed_game);
    }
    if (c.exchanged) {
      fs::rename(killed_game, place / "held");
      fs::rename(killed.staging_dir, killed_game);
      fs::rename(place / "held", killed.staging_dir);
    }
    resolve_interrupted_install(killed);
    EXPECT_EQ(read_file(killed_game / "Quarnvale.exe"), c.build);
    EXPECT_EQ(read_local_version(killed_game).value("version", ""), std::string(c.build) == "old" ? "1.0" : "2.0");
    EXPECT_FALSE(fs::exists(killed.staging_dir));
    EXPECT_FALSE(fs::exists(killed.set_aside_dir));
  }
}

// An entry 250 characters deep goes into a Game that lies deep itself, its record with it: paths far
// beyond the 260 characters that Windows allows a program that does not declare itself long-path
// aware.
TEST(GameSwapLongPaths, AnEntryDeepInADeepGameGoesIn) {
  TempDir dir;
  const fs::path app = dir / std::string(60, 'a') / std::string(60, 'b') / std::string(60, 'c');
  const fs::path game = app / "Game";
  fs::create_directories(game);
  write_local_version(game, manifest_for("1.0"));
  std::string relative;
  for (const char folder : {'d', 'e', 'f'}) relative += std::string(60, folder) + "/";
  relative += std::string(250 - relative.size() - 4, 'g') + ".txt";
  ASSERT_EQ(relative.size(), 250u);
  const InstallSite site = install_site(game);
  {
    const StagingFolder staging(site.staging_dir);
    write_file(site.staging_dir / path_from_utf8(relative), "deep");
    put_in_place(site.staging_dir, site, manifest_for("2.0"), {recorded(relative)}, nullptr, PreviousBuild::removed);
  }
  EXPECT_GT(path_to_utf8(game / path_from_utf8(relative)).size(), 450u);
  EXPECT_EQ(read_file(game / path_from_utf8(relative)), "deep");
  const auto record = read_install_record(game);
  ASSERT_TRUE(record.has_value());
  ASSERT_EQ(record->files.size(), 1u);
  EXPECT_EQ(record->files[0].path, relative);
  EXPECT_EQ(read_local_version(game).value("version", ""), "2.0");
  EXPECT_FALSE(fs::exists(site.staging_dir));
}

}  // namespace
}  // namespace qv
