// The install's folders and its lock: local files only, so also run on Windows under Wine.
#include "install/site/install_site.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <functional>
#include <string>

#include "core/path_text.h"
#include "install/site/install_lock.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The work folders sit beside Game and carry its name, whatever language that name is in.
TEST(InstallSite, WorkFoldersSitBesideGameUnderItsName) {
  TempDir dir;
  const fs::path base = fs::canonical(dir.path()) / path_from_utf8("J\xC3\xBCrgen");
  fs::create_directories(base);
  for (const std::string name : {"Game", "Spiel \xC3\xA9t\xC3\xA9", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0"}) {
    SCOPED_TRACE(name);
    const InstallSite site = install_site(base / path_from_utf8(name));
    EXPECT_EQ(site.game, base / path_from_utf8(name));
    EXPECT_EQ(site.download_dir, base / path_from_utf8("qvl-dl-" + name));
    EXPECT_EQ(site.staging_dir, base / path_from_utf8("qvl-extract-" + name));
    EXPECT_EQ(site.set_aside_dir, base / path_from_utf8("qvl-old-" + name));
  }
}

TEST(InstallLock, KeepsASecondTakerOutUntilReleased) {
  TempDir dir;
  const fs::path lock = install_site(dir / path_from_utf8("Spiel \xF0\x9F\x8E\xAE")).lock_file();
  auto held = InstallLock::try_take(lock);
  ASSERT_TRUE(held);
  EXPECT_FALSE(InstallLock::try_take(lock));
  held->release_removing_folder();
  EXPECT_FALSE(fs::exists(lock.parent_path()));
  held.reset();
  EXPECT_TRUE(InstallLock::try_take(lock));
}

#ifndef _WIN32
// Runs `work` as an ordinary user (root's removals never need a folder made writable); as one already,
// in this process. Returns whether it returned true.
bool as_ordinary_user(const fs::path& owned_tree, const std::function<bool()>& work) {
  if (::geteuid() != 0) return work();
  constexpr uid_t NOBODY = 65534;
  for (const auto& entry : fs::recursive_directory_iterator(owned_tree)) {
    if (::lchown(entry.path().c_str(), NOBODY, NOBODY) != 0) return false;
  }
  if (::lchown(owned_tree.c_str(), NOBODY, NOBODY) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) _exit(::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0 && work() ? 0 : 1);
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A set-aside build's files share their inodes with the build now in Game: removing the set-aside
// tree must leave the new build's modes as they are.
TEST(InstallSite, RemovingAWorkTreeLeavesTheModesOfFilesItSharesAlone) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path set_aside = dir / "qvl-old-Game";
  fs::create_directories(set_aside / "ro");
  { std::ofstream(set_aside / "ro" / "data.pak") << "shared"; }
  fs::create_directories(dir / "Game");
  fs::create_hard_link(set_aside / "ro" / "data.pak", dir / "Game" / "data.pak");
  fs::permissions(set_aside / "ro" / "data.pak",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(set_aside / "ro", fs::perms::owner_read | fs::perms::owner_exec);

  EXPECT_TRUE(as_ordinary_user(dir.path(), [&] { return remove_work_tree(set_aside); }));

  EXPECT_FALSE(fs::exists(set_aside));
  EXPECT_EQ(fs::status(dir / "Game" / "data.pak").permissions(),
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}
#endif

}  // namespace
}  // namespace qv
