#include "install/install.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/errors.h"
#include "core/path_text.h"
#include "install/digest.h"
#include "install/download/archive_download.h"
#include "install/manifest.h"
#include "install/record/install_record.h"
#include "install/record/verify_install.h"
#include "install/site/install_lock.h"
#include "install/site/install_site.h"
#include "support/archive_server.h"
#include "support/failure_of.h"
#include "support/raw_zip.h"
#include "support/symlinks.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::write_zip;
using testing_support::ZipEntry;

// The cast to unsigned char matters: toupper is undefined for negative values, which a plain char
// can hold.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class InstallFromZip : public testing::Test {
 protected:
  // Must stay the first member, because the two paths below are built from it and members are
  // initialised in order of declaration.
  TempDir dir;
  fs::path zip = dir / "build.zip";
  fs::path game = dir / "Game";
  // Filled by install() below and not cleared between calls, so a test that installs twice finds
  // the steps of both runs here.
  std::vector<std::pair<std::string, double>> progress;

  // A Game folder holding an earlier build, a stray file and its record.
  // An earlier build with its records, and a file the player put into Game, which no build brought.
  void old_install() {
    // Only the first two files are named in the install record written below, with their real
    // lengths of 3 and 15 bytes. The stray file is left out of it, and that absence is what marks
    // it as the player's.
    write_file(game / "Quarnvale.exe", "old");
    write_file(game / "old" / "only.txt", "the old build's");
    write_file(game / "stray" / "left.txt", "the player's");
    write_local_version(game, Json{{"version", "0.9"}});
    write_install_record(
        game, {{"Quarnvale.exe", 3, 0, std::string(64, 'a')}, {"old/only.txt", 15, 0, std::string(64, 'b')}});
  }

  // The checksum is taken from the file at the moment of the call, so call this again after each
  // rewrite of the archive. Entries in extra are applied last and replace the defaults, which lets
  // a test supply its own checksum or client path.
  Json manifest_for_zip(Json extra = Json::object()) {
    Json manifest = {{"filename", "build.zip"}, {"version", "1.0"}, {"sha256", sha256_file(zip)}};
    for (const auto& [key, value] : extra.items()) manifest[key] = value;
    return manifest;
  }

  // Installs the archive at `zip` as published, served on a loopback address.
  fs::path install(const Json& manifest, ClientFinder finder = {}) {
    // The served bytes come from the file and not from the manifest, so a test can pass a manifest
    // that disagrees with them. The server is a local variable and lives just until install_build
    // returns or throws.
    const std::string bytes = read_file(zip);
    testing_support::ArchiveServer server(bytes, "\"" + sha256_file(zip) + "\"");
    return install_build(
        {.manifest = manifest,
         .archive_url = server.url(),
         .game_dir = game,
         .on_step = [&](const std::string& text, double fraction) { progress.emplace_back(text, fraction); },
         .find_elsewhere = finder});
  }

  std::vector<std::string> game_entries() { return entries_of(game); }

  static std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    // Folders are listed as well as files, so an empty folder left behind would show up in a
    // comparison.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      names.push_back(fs::relative(entry.path(), folder).generic_string());
    }
    // Directory iteration has no defined order; without sorting, the comparisons with fixed lists
    // would depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
  }

  // What lies beside Game once an install is over: nothing of the launcher's own but, after a
  // refusal, the download folder, which keeps the checked archive for the next try.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("qvl-") && name != "qvl-dl-Game") names.push_back(name);
    }
    return names;
  }
};

// The archive's one real top folder is unwrapped even though a .DS_Store lies next to it. It also
// carries a version record of its own, which must lose to the one written from the manifest.
TEST_F(InstallFromZip, ReplacesTheOldBuildUnwrappingALoneFolder) {
  old_install();
  write_zip(zip, {{"build/", "", ZipEntry::Kind::folder},
                  {"build/Quarnvale.exe", "new", ZipEntry::Kind::file, 0755},
                  {"build/data/level.pak", "pak"},
                  {"build/installed_version.json", "{\"version\": \"forged\"}"},
                  {".DS_Store", "mac"}});
  // Spaces around the published checksum and capital letters in it must not cause a mismatch.
  const fs::path client = install(manifest_for_zip({{"sha256", "  " + upper(sha256_file(zip)) + " "}}));

  EXPECT_EQ(client, fs::weakly_canonical(game / "Quarnvale.exe"));
  // old/only.txt was in the earlier build's record, so it goes, together with its emptied folder.
  // The stray file was not, so it is carried over into the new Game. The .DS_Store is not
  // installed.
  EXPECT_EQ(game_entries(), (std::vector<std::string>{"Quarnvale.exe", "data", "data/level.pak", "installed_files.json",
                                                      "installed_version.json", "stray", "stray/left.txt"}));
  EXPECT_EQ(read_file(game / "stray" / "left.txt"), "the player's");
  EXPECT_EQ(read_file(game / "Quarnvale.exe"), "new");
  EXPECT_EQ(read_local_version(game)["version"], "1.0");
  // The archive gives the client mode 0755; the owner's execute bit has to survive extraction and
  // the swap.
  EXPECT_NE(fs::status(client).permissions() & fs::perms::owner_exec, fs::perms::none);
  // The whole list is compared, so an extra, missing or reordered step fails here too.
  EXPECT_EQ(progress, (std::vector<std::pair<std::string, double>>{{"Checking download…", 0.92},
                                                                   {"Installing game files…", 0.95}}));
}

// The archive says what a name is: UTF-8 where flagged so, else the ZIP format's own CP437 (as
// Windows' own archiver writes). The install lays the files out under those names and its record
// says the same, so a check right after the install finds every file, and sees a changed one.
TEST_F(InstallFromZip, NamesAreWhatTheArchiveSaysThroughInstallAndVerify) {
  using testing_support::UTF8_NAME_FLAG;
  write_file(zip, testing_support::raw_zip({{"Quarnvale.exe", "exe"},
                                            {"b\x81"
                                             "cher\\\x8e.txt",
                                             "cp437"},
                                            {"caf\xc3\xa9.txt", "flagged", UTF8_NAME_FLAG},
                                            {"na\xc3\xafve.txt", "unflagged utf-8 bytes"}}));
  install(manifest_for_zip());
  EXPECT_EQ(read_file(game / path_from_utf8("bücher/Ä.txt")), "cp437");
  EXPECT_EQ(read_file(game / path_from_utf8("café.txt")), "flagged");
  // Without the flag, bytes that happen to be UTF-8 are CP437 all the same.
  EXPECT_EQ(read_file(game / path_from_utf8("na├»ve.txt")), "unflagged utf-8 bytes");
  const VerifyResult fresh = verify_install(game);
  EXPECT_TRUE(fresh.whole()) << verify_summary(fresh);
  EXPECT_EQ(fresh.checked, 4);

  write_file(game / path_from_utf8("bücher/Ä.txt"), "CP437");
  EXPECT_EQ(verify_install(game).problems, (std::vector<FileProblem>{{FileProblem::Kind::changed, "bücher/Ä.txt"}}));
  // A repair installs the build again, and the next check finds it whole.
  install(manifest_for_zip());
  EXPECT_EQ(read_file(game / path_from_utf8("bücher/Ä.txt")), "cp437");
  EXPECT_TRUE(verify_install(game).whole());
}

// Two folders and a file share the top level, so there is no lone folder to unwrap and the paths
// stay as packed. Game does not exist beforehand, which makes this a first install as well.
TEST_F(InstallFromZip, KeepsSeveralTopLevelEntriesAsTheyAre) {
  write_zip(zip, {{"a/x.txt", "x"}, {"b/y.txt", "y"}, {"Quarnvale.exe", "exe"}});
  install(manifest_for_zip());
  EXPECT_EQ(game_entries(), (std::vector<std::string>{"Quarnvale.exe", "a", "a/x.txt", "b", "b/y.txt",
                                                      "installed_files.json", "installed_version.json"}));
}

TEST_F(InstallFromZip, RefusedArchivesLeaveTheWorkingInstallUntouched) {
  old_install();
  const std::vector<std::string> before = game_entries();
  const std::string record_before = read_file(game / "installed_version.json");

  write_zip(zip, {{"Quarnvale.exe", "new"}});
  // One manifest carries a checksum of the right length that is not the archive's, the other
  // carries none. The two must fail with different messages, since a new download can only help
  // with the first.
  Json mismatched = manifest_for_zip();
  mismatched["sha256"] = std::string(64, '0');
  Json unsigned_build = manifest_for_zip();
  unsigned_build.erase("sha256");

  const std::vector<std::pair<Json, std::string>> refusals = {
      {mismatched,
       "Downloaded file is damaged (checksum mismatch).\nTry Download / Update again. If it keeps failing, tell the "
       "host."},
      {unsigned_build,
       "The published build has no checksum, so it was not installed. Ask the host to publish it again."},
  };
  for (const auto& [manifest, message] : refusals) {
    try {
      install(manifest);
      // FAIL leaves the test at once, so a build that was wrongly installed is not followed by
      // misleading later failures.
      FAIL() << "installed " << manifest.dump();
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), message);
    }
  }

  // A hostile archive is refused while still in the staging folder.
  write_zip(zip, {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"../escape.txt", "x"}});
  // The manifest is made anew for this archive, so its checksum matches and the refusal has to
  // come from the entry's path. Three harmless entries come first, so a refusal that came only
  // after extracting them must still leave Game alone.
  EXPECT_THROW(install(manifest_for_zip()), Failure);

  // This compares names only, hence the separate check of the version record's content below.
  EXPECT_EQ(game_entries(), before);
  EXPECT_EQ(read_file(game / "installed_version.json"), record_before);
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.txt"));
}

// Archives that once turned Game's staging folder into a file or made the extractor allocate what
// an end record claimed: each is refused with a worded failure, and Game stays byte for byte.
TEST_F(InstallFromZip, HostileArchivesKeepGameByteForByte) {
  using testing_support::raw_zip;
  using testing_support::raw_zip64;
  using testing_support::UTF8_NAME_FLAG;
  old_install();
  const auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(game)) {
      const auto name = fs::relative(entry.path(), game).generic_string();
      files[name] = entry.is_regular_file() ? read_file(entry.path()) : "<folder>";
    }
    return files;
  };
  const auto before = snapshot();

  const std::vector<std::pair<std::string, std::string>> archives = {
      {raw_zip({{"Quarnvale.exe", "new"}, {".", "x"}}), "Unsafe path in zip: ."},
      {raw_zip({{"Quarnvale.exe", "new"}, {"", "x"}}), "Unsafe path in zip: "},
      {raw_zip({{"Quarnvale.exe", "new"}, {"\xff.txt", "x", UTF8_NAME_FLAG}}), "Unsafe path in zip: \xef\xbf\xbd.txt"},
      {raw_zip64({{"Quarnvale.exe", "new"}}, std::uint64_t{1} << 63, std::uint64_t{1} << 63), ""},
  };
  for (const auto& [bytes, message] : archives) {
    write_file(zip, bytes);
    try {
      install(manifest_for_zip());
      ADD_FAILURE() << "installed " << message;
    } catch (const Failure& failure) {
      if (!message.empty()) {
        EXPECT_EQ(failure.what(), message);
      }
    }
    EXPECT_EQ(snapshot(), before) << message;
  }
}

TEST_F(InstallFromZip, ClientElsewhereOrNowhere) {
  // The second top-level file prevents unwrapping, so the client stays three folders deep. The
  // path the finder gives is then returned as it is.
  write_zip(zip, {{"Deep/Binaries/Win64/Quarnvale.exe", "exe"}, {"other.txt", "o"}});
  EXPECT_EQ(install(manifest_for_zip(), [] { return std::string("/found/by/search"); }), "/found/by/search");

  // A manifest path leading outside Game never selects a file there, even one that exists.
  write_file(dir / "outside.exe", "not ours");
  try {
    install(manifest_for_zip({{"exe_relative", "../outside.exe"}}), [] { return std::string(); });
    FAIL() << "a client outside Game was accepted";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "Install finished, but could not find ../outside.exe in Game\\.\nAsk the host to check the published "
              "zip.");
  }
  // The missing client is reported after the swap: the new build's record is already in Game, with
  // the manifest's path kept as published.
  EXPECT_EQ(read_local_version(game)["exe_relative"], "../outside.exe");
}

TEST_F(InstallFromZip, ReplacesTheFolderALinkedGameNames) {
  if (!testing_support::symlinks_work(testing_support::TempDir().path()))
    GTEST_SKIP() << "no symbolic links in this build";
  // Game is a link to a folder elsewhere: that folder is replaced and the link stays.
  const fs::path real = dir / "disk" / "QuarnvaleData";
  write_file(real / "Quarnvale.exe", "old");
  write_file(real / "stray.txt", "stray");
  fs::create_directory_symlink(real, game);
  write_zip(zip, {{"Quarnvale.exe", "new"}});
  install(manifest_for_zip());

  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(game)));
  // With no record of what an earlier build brought, every file in the folder counts as the player's.
  EXPECT_EQ(entries_of(real),
            (std::vector<std::string>{"Quarnvale.exe", "installed_files.json", "installed_version.json", "stray.txt"}));
  EXPECT_EQ(read_file(real / "Quarnvale.exe"), "new");
  // The previous build is kept beside the folder replaced, not beside the link.
  EXPECT_EQ(entries_of(dir / "disk"),
            (std::vector<std::string>{"QuarnvaleData", "QuarnvaleData/Quarnvale.exe",
                                      "QuarnvaleData/installed_files.json", "QuarnvaleData/installed_version.json",
                                      "QuarnvaleData/stray.txt", "qvl-base-QuarnvaleData",
                                      "qvl-base-QuarnvaleData/Quarnvale.exe", "qvl-base-QuarnvaleData/stray.txt"}));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(InstallFromZip, LinkLeavingGameAfterUnwrappingIsRefused) {
  if (!testing_support::symlinks_work(testing_support::TempDir().path()))
    GTEST_SKIP() << "no symbolic links in this build";
  old_install();
  const std::vector<std::string> before = game_entries();
  // "top/l" stays inside the staging folder, but once "top/" is unwrapped it reads the file beside Game.
  write_zip(zip, {{"top/", "", ZipEntry::Kind::folder},
                  {"top/Quarnvale.exe", "new"},
                  {"top/l", "../victim.txt", ZipEntry::Kind::link}});
  EXPECT_EQ(testing_support::failure_of([&] { install(manifest_for_zip()); }), "Unsafe extract path: top/l");
  EXPECT_EQ(game_entries(), before);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // A link that stays inside the unwrapped folder is kept.
  write_zip(zip, {{"top/", "", ZipEntry::Kind::folder},
                  {"top/data/level.pak", "pak"},
                  {"top/Quarnvale.exe", "new"},
                  {"top/level", "data/level.pak", ZipEntry::Kind::link}});
  install(manifest_for_zip());
  EXPECT_EQ(read_file(game / "level"), "pak");
}

TEST_F(InstallFromZip, AnotherLauncherInstallingRefusesTheSecond) {
  old_install();
  write_zip(zip, {{"Quarnvale.exe", "new"}});
  // The test plays the other launcher by holding the same lock file the installer uses. The
  // variable has to stay in scope until the install has been refused.
  const auto held = InstallLock::try_take(install_site(game).lock_file());
  ASSERT_TRUE(held);
  EXPECT_EQ(testing_support::failure_of([&] { install(manifest_for_zip()); }),
            "Another launcher is installing the game into " + fs::weakly_canonical(game).string() +
                " right now. Wait until it has finished, then try again.");
  EXPECT_EQ(read_file(game / "Quarnvale.exe"), "old");
}

// The states a kill can leave between the steps of a swap, and what the next start makes of them.
TEST(RecoverInterruptedInstall, PutsThePreviousBuildBackOrClearsLeftovers) {
  struct Case {
    const char* what;
    std::vector<std::string> present;  // "Game", "qvl-old-Game", "qvl-extract-Game", each holding a build
    std::string game_after;            // which build Game holds afterwards ("" for none)
  };
  const std::vector<Case> cases = {
      {"killed between setting Game aside and moving the new build in",
       {"qvl-old-Game", "qvl-extract-Game"},
       "qvl-old-Game"},
      {"killed before removing the previous build", {"Game", "qvl-old-Game"}, "Game"},
      {"killed while extracting", {"Game", "qvl-extract-Game"}, "Game"},
      {"killed while extracting the first install", {"qvl-extract-Game"}, ""},
      {"nothing left over", {"Game"}, "Game"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Each folder's build carries the folder's own name as client content and as version, so
    // whatever ends up in Game tells where it came from. In the first case Game must read
    // "qvl-old-Game": the previous build returns, and the extracted one is dropped.
    for (const auto& name : c.present) {
      write_file(dir / name / "Quarnvale.exe", name);
      write_file(dir / name / "installed_version.json", "{\"version\": \"" + name + "\"}");
    }
    recover_interrupted_install(dir / "Game");
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(dir.path())) beside.push_back(entry.path().filename().string());
    // The full listing is compared, so a lock or download folder left by the recovery itself would
    // fail too. At most one name is expected, so no sorting is needed.
    EXPECT_EQ(beside, c.game_after.empty() ? std::vector<std::string>{} : std::vector<std::string>{"Game"});
    if (!c.game_after.empty()) {
      EXPECT_EQ(read_file(dir / "Game" / "Quarnvale.exe"), c.game_after);
      EXPECT_EQ(read_local_version(dir / "Game")["version"], c.game_after);
    }
  }
}

// A kill between the swap and the removal of the download leaves the download of the build now in
// place; a download of any other build is kept for the next try to go on with.
TEST(RecoverInterruptedInstall, DropsOnlyTheDownloadOfTheInstalledBuild) {
  struct Case {
    const char* what;
    std::string download_sha256;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"the installed build", "aa11", false},
      {"the installed build, in capitals", "AA11", false},
      {"another build", "bb22", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The installed build's checksum is what the download's record is compared with, ignoring
    // case: AA11 counts as aa11 and is dropped, bb22 is kept.
    write_local_version(dir / "Game", {{"version", "2.0"}, {"sha256", "aa11"}});
    write_file(dir / "qvl-dl-Game" / "build.zip", "PK...");
    const fs::path record = part_record_path(dir / "qvl-dl-Game" / "build.zip");
    write_file(record, "{\"file\": \"build.zip\", \"url\": \"http://host/build.zip\", \"sha256\": \"" +
                           c.download_sha256 + "\"}");
    recover_interrupted_install(dir / "Game");
    // Archive, record and folder go or stay together; an archive without its record would no
    // longer say which build it belongs to.
    EXPECT_EQ(fs::exists(dir / "qvl-dl-Game" / "build.zip"), c.kept);
    EXPECT_EQ(fs::exists(record), c.kept);
    EXPECT_EQ(fs::exists(dir / "qvl-dl-Game"), c.kept);
    EXPECT_EQ(read_local_version(dir / "Game")["version"], "2.0");
  }
}

TEST_F(InstallFromZip, AFolderNamedLikeTheRecordGivesWayToTheRecord) {
  // The archive puts a folder where the version record has to be written. The record must take its
  // place, or the new build would have no readable version.
  write_zip(zip, {{"Quarnvale.exe", "new"}, {"installed_version.json/inside.txt", "a folder, not a record"}});
  install(manifest_for_zip());
  EXPECT_TRUE(fs::is_regular_file(game / "installed_version.json"));
  EXPECT_EQ(read_local_version(game)["version"], "1.0");
}

TEST_F(InstallFromZip, APreviousBuildThatCannotBeRemovedIsToldAndTriedAgain) {
  old_install();
  write_file(game / "locked.dat", "kept by the file system");
  // Made immutable where this file system and this user allow it: not even its owner can remove it.
  if (std::system(("chattr +i '" + (game / "locked.dat").string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no file can be made immutable here";
  }
  write_zip(zip, {{"Quarnvale.exe", "new"}});
  testing_support::ArchiveServer server(read_file(zip));
  std::vector<std::string> notices;
  install_build({.manifest = manifest_for_zip(),
                 .archive_url = server.url(),
                 .game_dir = game,
                 .on_notice = [&](const std::string& text) { notices.push_back(text); },
                 .previous_build = PreviousBuild::removed});
  const fs::path set_aside = dir / "qvl-old-Game";
  EXPECT_EQ(read_file(game / "Quarnvale.exe"), "new");
  EXPECT_EQ(notices, std::vector<std::string>{"The previous build could not be removed from " + set_aside.string() +
                                              ". The launcher tries again at its next start; you can also delete "
                                              "that folder yourself."});

  std::system(("chattr -i '" + (set_aside / "locked.dat").string() + "'").c_str());
  recover_interrupted_install(game);
  EXPECT_FALSE(fs::exists(set_aside));
}

TEST(RecoverInterruptedInstall, WorkFoldersThatAreLinksAreRemovedNeverFollowed) {
  if (!testing_support::symlinks_work(testing_support::TempDir().path()))
    GTEST_SKIP() << "no symbolic links in this build";
  TempDir dir;
  write_file(dir / "elsewhere" / "Quarnvale.exe", "not a build of ours");
  for (const char* name : {"qvl-dl-Game", "qvl-extract-Game", "qvl-old-Game", "qvl-base-Game"}) {
    fs::create_directory_symlink(dir / "elsewhere", dir / name);
  }
  recover_interrupted_install(dir / "Game");
  for (const char* name : {"Game", "qvl-dl-Game", "qvl-extract-Game", "qvl-old-Game", "qvl-base-Game"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
  }
  EXPECT_EQ(read_file(dir / "elsewhere" / "Quarnvale.exe"), "not a build of ours");

  // A dangling link in the lock's place makes no file where it points.
  write_file(dir / "qvl-dl-Game" / "placeholder", "");
  fs::create_symlink(dir / "made-outside", dir / "qvl-dl-Game" / "download.lock");
  EXPECT_NE(InstallLock::try_take(install_site(dir / "Game").lock_file()), nullptr);
  EXPECT_FALSE(fs::exists(dir / "made-outside"));
}

TEST(RecoverInterruptedInstall, LeavesAnInstallInProgressAlone) {
  TempDir dir;
  // A previous build set aside with no Game is just what a running swap looks like between its two
  // renames. Without the lock the recovery would move it back, under the feet of the install still
  // at work.
  write_file(dir / "qvl-old-Game" / "Quarnvale.exe", "old");
  const auto held = InstallLock::try_take(install_site(dir / "Game").lock_file());
  ASSERT_TRUE(held);
  recover_interrupted_install(dir / "Game");
  EXPECT_TRUE(fs::exists(dir / "qvl-old-Game" / "Quarnvale.exe"));
  EXPECT_FALSE(fs::exists(dir / "Game"));
}

}  // namespace
}  // namespace qv
