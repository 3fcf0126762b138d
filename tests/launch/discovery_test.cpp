#include "launch/discovery.h"

#include <gtest/gtest.h>

#include "script_files.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::touch;

class DiscoverClient : public testing::Test {
 protected:
  TempDir dir;
  fs::path base = fs::canonical(dir.path());
  fs::path game = base / "Game";
};

TEST_F(DiscoverClient, RelativeConfiguredPathIsTakenFromTheBaseNotTheWorkingDirectory) {
  touch(game / "Quarnvale.exe");
  touch(game / "Mine.exe");
  EXPECT_EQ(discover_client(base, "Game/Mine.exe"), (game / "Mine.exe").string());
}

TEST_F(DiscoverClient, ConfiguredFolderIsAccepted) {
  fs::create_directories(game / "Custom");
  EXPECT_EQ(discover_client(base, (game / "Custom").string()), (game / "Custom").string());
}

TEST_F(DiscoverClient, NothingFoundGivesTheConfiguredTextOrNothing) {
  EXPECT_EQ(discover_client(base, "Game/Missing.exe", "Quarnvale.exe"), "Game/Missing.exe");
  EXPECT_EQ(discover_client(base), "");
}

TEST_F(DiscoverClient, FixedCandidatesAreTriedInOrder) {
  touch(game / "Quarnvale.exe");
  touch(game / "Windows" / "Quarnvale.exe");
  EXPECT_EQ(discover_client(base), (game / "Windows" / "Quarnvale.exe").string());
  touch(game / "QuarnvaleLyra.cmd");
  EXPECT_EQ(discover_client(base), (game / "QuarnvaleLyra.cmd").string());
}

TEST_F(DiscoverClient, FolderNamedLikeTheClientIsPassedOverByNameButNotAsCandidate) {
  fs::create_directories(game / "Quarnvale.exe");
  EXPECT_EQ(discover_client(base, "", "Other/Quarnvale.exe"), (game / "Quarnvale.exe").string())
      << "the search by name skips the folder; the fixed candidate takes it";
  touch(game / "Deeper" / "Still" / "Quarnvale.exe");
  EXPECT_EQ(discover_client(base, "", "Other/Quarnvale.exe"), (game / "Deeper" / "Still" / "Quarnvale.exe").string());
}

#ifndef _WIN32
// A folder that the search cannot read may hide the client that its order would choose (a packaged
// binary, a shallower one): a client chosen from part of Game could be another build's, so the
// search by name finds none.
TEST_F(DiscoverClient, AFolderTheSearchCannotReadLeavesTheSearchByNameEmpty) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  touch(game / "Other" / "Deep" / "Quarnvale.exe");
  fs::create_directories(game / "Saved");
  fs::permissions(game / "Saved", fs::perms::none);
  EXPECT_EQ(discover_client(base, "", "Missing/Quarnvale.exe"), "");
  fs::permissions(game / "Saved", fs::perms::owner_all);
  EXPECT_EQ(discover_client(base, "", "Missing/Quarnvale.exe"), (game / "Other" / "Deep" / "Quarnvale.exe").string());
}
#endif

TEST_F(DiscoverClient, ManifestPathAcceptsEitherSeparator) {
  touch(game / "Windows" / "Quarnvale.exe");
  touch(game / "Quarnvale.exe");
  for (const char* exe_relative : {"Windows/Quarnvale.exe", "Windows\\Quarnvale.exe"}) {
    EXPECT_EQ(discover_client(base, "", exe_relative), (game / "Windows" / "Quarnvale.exe").string()) << exe_relative;
  }
}

TEST_F(DiscoverClient, SearchByNamePrefersBinariesWin64OverShallowerPaths) {
  touch(game / "Windows" / "Quarnvale.exe");
  touch(game / "Windows" / "Quarnvale" / "Binaries" / "Win64" / "Quarnvale.exe");
  EXPECT_EQ(discover_client(base, "", "Quarnvale.exe"),
            (game / "Windows" / "Quarnvale" / "Binaries" / "Win64" / "Quarnvale.exe").string());
}

TEST_F(DiscoverClient, LowerCaseBinariesWin64DoesNotCountForTheFirstKey) {
  touch(game / "Windows" / "Quarnvale.exe");
  touch(game / "Pack" / "binaries" / "win64" / "Quarnvale.exe");
  EXPECT_EQ(discover_client(base, "", "Quarnvale.exe"), (game / "Windows" / "Quarnvale.exe").string());
}

TEST_F(DiscoverClient, SameGroupAndDepthAreOrderedByLowerCasePath) {
  // Byte order would put "B" before "a"; the lower-case order puts "a" first.
  touch(game / "B" / "Quarnvale.exe");
  touch(game / "a" / "Quarnvale.exe");
  EXPECT_EQ(discover_client(base, "", "Quarnvale.exe"), (game / "a" / "Quarnvale.exe").string());
}

TEST_F(DiscoverClient, WithoutGameFolderTheSearchByNameIsSkipped) {
  touch(base / "Elsewhere" / "Quarnvale.exe");
  EXPECT_EQ(discover_client(base, "", "Quarnvale.exe"), "");
}

TEST_F(DiscoverClient, ManifestPathLeavingTheInstallIsNeverSelected) {
  touch(base / "outside.exe");
  touch(base / "Game" / "Quarnvale.exe");
  const std::string absolute = (base / "outside.exe").string();
  for (const std::string& exe_relative : {std::string("../outside.exe"), std::string("..\\outside.exe"),
                                          std::string("Sub/../../outside.exe"), absolute}) {
    EXPECT_EQ(discover_client(base, "", exe_relative), (game / "Quarnvale.exe").string()) << exe_relative;
  }
}

TEST_F(DiscoverClient, EscapingManifestPathStillNamesTheFileToSearchFor) {
  touch(base / "outside.exe");
  touch(game / "Inner" / "outside.exe");
  EXPECT_EQ(discover_client(base, "", "../outside.exe"), (game / "Inner" / "outside.exe").string());
}

// A launcher folder copied with its settings (cp -a, a portable install moved to another disk)
// names the original's client; the copy starts its own, and never the original's build with its
// session written into the original's Game.
TEST_F(DiscoverClient, AClientInAnotherLaunchersGameIsSearchedForAgain) {
  const fs::path original = base / "original";
  touch(original / "Game" / "Quarnvale.exe");
  touch(original / "Game" / "installed_version.json");
  const fs::path copy = base / "copy";
  fs::copy(original, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string configured = (original / "Game" / "Quarnvale.exe").string();
  EXPECT_EQ(discover_client(copy, configured, "Quarnvale.exe"), (copy / "Game" / "Quarnvale.exe").string());
  EXPECT_EQ(discover_client(copy, configured), (copy / "Game" / "Quarnvale.exe").string());
  // With no client of its own, the copy has none to start rather than the original's.
  fs::remove(copy / "Game" / "Quarnvale.exe");
  EXPECT_EQ(discover_client(copy, configured, "Quarnvale.exe"), "");
  // Its own client, named by an absolute path, is still taken.
  touch(copy / "Game" / "Sub" / "Mine.exe");
  EXPECT_EQ(discover_client(copy, (copy / "Game" / "Sub" / "Mine.exe").string()),
            (copy / "Game" / "Sub" / "Mine.exe").string());
}

// A client the player chose by hand outside any launcher's Game (a build folder of their own) is
// what they asked for, even where this launcher's Game holds one.
TEST_F(DiscoverClient, AClientChosenOutsideEveryLaunchersGameIsKept) {
  touch(game / "Quarnvale.exe");
  touch(game / "installed_version.json");
  for (const fs::path& chosen : {base / "Builds" / "Quarnvale.exe", base / "Other" / "Game" / "Quarnvale.exe"}) {
    touch(chosen);
    EXPECT_EQ(discover_client(base, chosen.string(), "Quarnvale.exe"), chosen.string());
  }
}

struct LayoutCase {
  const char* name;
  std::vector<fs::path> folders;  // made under Game
  fs::path client;                // under Game
  fs::path game_root;             // under Game; empty for Game itself
  bool unreal;
};

class InstallLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(InstallLayout, RootUnrealFlagAndWorkingDirectory) {
  const LayoutCase& layout = GetParam();
  TempDir dir;
  const fs::path game = fs::canonical(dir.path()) / "Game";
  for (const auto& folder : layout.folders) fs::create_directories(game / folder);
  touch(game / layout.client);
  EXPECT_EQ(packaged_game_root(game / layout.client), layout.game_root.empty() ? game : game / layout.game_root);
  EXPECT_EQ(is_unreal_client(game / layout.client), layout.unreal);
  EXPECT_EQ(resolve_launch_cwd(game / layout.client), (game / layout.client).parent_path());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InstallLayout,
    testing::Values(
        LayoutCase{"Flat", {}, "Quarnvale.exe", "", false},
        LayoutCase{"FlatWithPaks", {"Content/Paks"}, "Quarnvale.exe", "", true},
        LayoutCase{"FlatWithBinariesWin64", {"Binaries/Win64"}, "Quarnvale.exe", "", true},
        LayoutCase{"Packaged", {"Quarnvale/Content/Paks"}, "Quarnvale/Binaries/Win64/Quarnvale.exe", "Quarnvale", true},
        LayoutCase{"PackagedLowerCase", {}, "Pack/binaries/win64/Quarnvale.exe", "Pack", true},
        LayoutCase{"Win64WithoutBinaries", {}, "Other/Win64/Quarnvale.exe", "Other/Win64", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResolvePath, FoldsDotsOfPathsThatDoNotExist) {
  TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  EXPECT_EQ(resolve_path(base / "a" / ".." / "b" / "." / "c.exe"), base / "b" / "c.exe");
}

}  // namespace
}  // namespace qv
