// The install's folders and its lock: local files only, so also run on Windows under Wine.
#include "install/install_site.h"

#include <gtest/gtest.h>

#include <string>

#include "core/path_text.h"
#include "install/install_lock.h"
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

}  // namespace
}  // namespace qv
