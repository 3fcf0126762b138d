#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "support/scoped_variable.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::ScopedVariable;
using testing_support::TempDir;
using testing_support::write_file;

TEST(ChooseDataDir, TheExecutablesFolderWhenItCanBeWrittenElseThePlayersFolder) {
  TempDir dir;
  const fs::path user = dir / "user";
  EXPECT_EQ(choose_data_dir(dir.path(), user), dir.path());
  // The test leaves nothing behind in a portable install.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // A folder that cannot take a new file, as a system folder is for a player.
  EXPECT_EQ(choose_data_dir(dir / "missing", user), user);
  // With nowhere else to go the executable's folder stays.
  EXPECT_EQ(choose_data_dir(dir / "missing", {}), dir / "missing");
}

// The data folder becomes the working directory, made when missing; one that cannot be made or
// entered is reported, or a relative --config would be read from wherever the launcher started.
TEST(EnterDataDir, MakesAndEntersTheFolderOrSaysWhyNot) {
  TempDir dir;
  const fs::path started_in = fs::current_path();
  enter_data_dir(dir / "data" / "launcher");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), dir / "data" / "launcher"));
  fs::current_path(started_in);

  write_file(dir / "file", "not a folder");
  try {
    enter_data_dir(dir / "file" / "launcher");
    ADD_FAILURE() << "entered a folder below a file";
  } catch (const Failure& failure) {
    const std::string start = "Cannot use the data folder " + path_to_utf8(dir / "file" / "launcher") + ": ";
    EXPECT_EQ(std::string(failure.what()).rfind(start, 0), 0u) << failure.what();
  }
  EXPECT_TRUE(fs::equivalent(fs::current_path(), started_in));
}

#ifndef _WIN32
TEST(ChooseDataDir, ReadOnlyFolderIsLeftForThePlayersFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  fs::create_directory(dir / "app");
  fs::permissions(dir / "app", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(choose_data_dir(dir / "app", dir / "user"), dir / "user");
  fs::permissions(dir / "app", fs::perms::owner_all);
}

TEST(UserDataDir, FollowsTheXdgDataHomeElseTheHomeFolder) {
  ScopedVariable home("HOME", "/home/j\xC3\xBCrgen");
  {
    ScopedVariable data_home("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(user_data_dir(), fs::path("/data/home/quarnvale-launcher"));
  }
  for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/data"}) {
    ScopedVariable data_home("XDG_DATA_HOME", unusable);
    EXPECT_EQ(user_data_dir(), fs::path("/home/j\xC3\xBCrgen/.local/share/quarnvale-launcher"));
  }
}
#else
TEST(UserDataDir, IsTheLauncherFolderInLocalAppData) {
  const fs::path folder = user_data_dir();
  EXPECT_TRUE(folder.is_absolute()) << folder;
  EXPECT_EQ(folder.filename(), fs::path(L"Quarnvale Launcher"));
}
#endif

}  // namespace
}  // namespace qv
