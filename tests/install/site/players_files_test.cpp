// What the game and the player made in Game, through a whole install and an update from the build's
// index: carried over whole into the new build, or the install refused with Game exactly as it was.
#include "install/install.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <random>

#include "core/errors.h"
#include "core/json_text.h"
#include "install/digest.h"
#include "install/index/file_index.h"
#include "install/index/index_writer.h"
#include "support/archive_server.h"
#include "support/failure_of.h"
#include "support/installed_archive.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveServer;
using testing_support::failure_of;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::ZipEntry;

// Each path under `root` with its content, "folder" or "link -> target"; nothing is read through a
// link, and a folder that cannot be read is listed without what it holds.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    if (entry.is_symlink()) {
      tree[name] = "link -> " + fs::read_symlink(entry.path()).generic_string();
    } else if (entry.is_directory()) {
      tree[name] = "folder";
    } else {
      tree[name] = read_file(entry.path());
    }
  }
  return tree;
}

enum class Way { whole_archive, index };

// A Game holding build 1.0 with its records, and build 2.0 published with its index.
class PlayersFiles : public testing::TestWithParam<Way> {
 protected:
  Json publish(const std::vector<ZipEntry>& entries, const std::string& version) {
    zip = dir / ("build-" + version + ".zip");
    testing_support::write_zip(zip, entries);
    index = dump_file_form(index_to_json(index_archive(zip)));
    Sha256 index_digest;
    index_digest.update(index);
    return {{"filename", "build.zip"},
            {"version", version},
            {"sha256", sha256_file(zip)},
            {"size_bytes", fs::file_size(zip)},
            {"index_filename", "build.index.json"},
            {"index_sha256", index_digest.hex_digest()}};
  }

  // A client and packs of bytes that do not compress, so that an update from the index which
  // fetches a few small entries stays well below half the archive.
  static std::vector<ZipEntry> build(const std::string& client) {
    std::vector<ZipEntry> entries = {{"Quarnvale.exe", client, ZipEntry::Kind::file, 0755}};
    std::mt19937 random(1);
    for (int file = 0; file < 8; ++file) {
      std::string bytes(4096, '\0');
      for (char& byte : bytes) byte = static_cast<char>(random());
      entries.push_back({"Content/file" + std::to_string(file) + ".txt", bytes});
    }
    return entries;
  }

  void install_old_build() { testing_support::install_archive(zip, game, publish(build("client 1"), "1.0")); }

  // Installs build 2.0, which brings `extra` besides the build, the way the test's parameter says.
  void install_new_build(const std::vector<ZipEntry>& extra = {}) {
    std::vector<ZipEntry> entries = build("client 2");
    // Beside the client, which changes too, so that one run of the archive fetches both.
    entries.insert(entries.begin() + 1, extra.begin(), extra.end());
    const Json manifest = publish(entries, "2.0");
    ArchiveServer server(read_file(zip));
    server.publish_index(index);
    install_build({.manifest = manifest,
                   .archive_url = server.url(),
                   .index_url = GetParam() == Way::index ? server.index_url() : "",
                   .game_dir = game,
                   .find_elsewhere = [] { return std::string(); }});
    if (GetParam() == Way::index) {
      EXPECT_LT(server.bytes_sent(), static_cast<std::int64_t>(fs::file_size(zip)) / 2) << "not from the index";
    }
  }

  TempDir dir;
  fs::path game = dir / "app" / "Game";
  fs::path zip;
  std::string index;
};

INSTANTIATE_TEST_SUITE_P(BothWays, PlayersFiles, testing::Values(Way::whole_archive, Way::index),
                         [](const auto& info) { return info.param == Way::index ? "Index" : "WholeArchive"; });

// Links, empty folders and files the game or the player made in Game come along whole, or the
// install is refused and Game stays byte for byte as it was.
TEST_P(PlayersFiles, AreCarriedWholeOrTheInstallIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& game, const fs::path& outside)> make;
    std::vector<ZipEntry> new_build_brings;
    std::map<std::string, std::string> carried;  // when installed: what Game must hold of the player's
    std::string refusal;                         // when refused: a part of the message
  };
  const Case cases[] = {
      {"a link to a folder and one to a file, inside Game",
       [](const fs::path& game, const fs::path&) {
         write_file(game / "Saved" / "Slot1" / "player.dat", "slot 1");
         fs::create_directory_symlink("Slot1", game / "Saved" / "current");
         fs::create_directories(game / "Config");
         fs::create_symlink("../Saved/Slot1/player.dat", game / "Config" / "last.dat");
       },
       {},
       {{"Saved/current", "link -> Slot1"},
        {"Config/last.dat", "link -> ../Saved/Slot1/player.dat"},
        {"Saved/Slot1/player.dat", "slot 1"}},
       ""},
      {"a link into a folder of the new build",
       [](const fs::path& game, const fs::path&) {
         fs::create_directories(game / "Mods");
         fs::create_symlink("../Content/file1.txt", game / "Mods" / "a");
       },
       {},
       {{"Mods/a", "link -> ../Content/file1.txt"}},
       ""},
      {"empty folders",
       [](const fs::path& game, const fs::path&) { fs::create_directories(game / "Saved" / "Screenshots" / "May"); },
       {},
       {{"Saved/Screenshots", "folder"}, {"Saved/Screenshots/May", "folder"}},
       ""},
      {"an absolute link",
       [](const fs::path& game, const fs::path& outside) {
         write_file(game / "Saved" / "player.dat", "mine");
         fs::create_directory_symlink(outside, game / "Saved" / "Cloud");
       },
       {},
       {},
       "/Saved/Cloud over to the new build: it leads outside Game"},
      {"a link climbing out of Game",
       [](const fs::path& game, const fs::path&) {
         fs::create_directories(game / "Saved");
         fs::create_symlink("../../../outside/secret.txt", game / "Saved" / "up");
       },
       {},
       {},
       "/Saved/up over to the new build: it leads outside Game"},
      {"a link leaving Game through another link",
       [](const fs::path& game, const fs::path&) {
         fs::create_directories(game / "Saved");
         fs::create_directory_symlink("..", game / "Saved" / "parent");
         fs::create_symlink("parent/..", game / "Saved" / "escape");
       },
       {},
       {},
       "/Saved/escape over to the new build: it leads outside Game"},
      {"a player's file under a folder that the new build replaces by a file",
       [](const fs::path& game, const fs::path&) { write_file(game / "Mods" / "mine.pak", "my mod"); },
       {{"Mods", "the build's own file"}},
       {},
       "/Mods/mine.pak over to the new build: the new build puts a file or a link in place of a folder above it."},
      {"a player's file under a folder that the new build replaces by a link",
       [](const fs::path& game, const fs::path&) { write_file(game / "Saved" / "player.dat", "mine"); },
       {{"Saved", "Content", ZipEntry::Kind::link}},
       {},
       "/Saved/player.dat over to the new build: the new build puts a file or a link in place of a folder above it."},
      {"a link where the new build puts a file of its own",
       [](const fs::path& game, const fs::path&) { fs::create_symlink("file1.txt", game / "Content" / "extra"); },
       {{"Content/extra", "the build's"}},
       {{"Content/extra", "the build's"}},
       ""},
      {"a player's file where the new build puts a folder",
       [](const fs::path& game, const fs::path&) { write_file(game / "Notes", "my notes"); },
       {{"Notes/readme.txt", "the build's notes"}},
       {},
       "/Notes over to the new build: the new build puts a folder in its place."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "app");
    const fs::path outside = dir / "outside";
    write_file(outside / "secret.txt", "someone else's");
    install_old_build();
    c.make(game, outside);
    const auto before = tree_of(game);
    const auto outside_before = tree_of(outside);
    if (c.refusal.empty()) {
      install_new_build(c.new_build_brings);
      const auto after = tree_of(game);
      for (const auto& [path, what] : c.carried) {
        const auto found = after.find(path);
        EXPECT_TRUE(found != after.end() && found->second == what) << path;
      }
      EXPECT_EQ(read_file(game / "Quarnvale.exe"), "client 2");
    } else {
      const std::string message = failure_of([&] { install_new_build(c.new_build_brings); });
      EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
      EXPECT_NE(message.find("The installed build was left as it was."), std::string::npos) << message;
      EXPECT_EQ(tree_of(game), before);
    }
    EXPECT_EQ(tree_of(outside), outside_before);
  }
}

// A folder of saves that the player cannot read (mode 000, and in the unprivileged run also a folder
// root owns with mode 0700, as a game once run with sudo leaves) among readable ones: nothing can be
// carried whole, so the install is refused, names the folder and never asks to delete it, and every
// save stays where it was.
TEST_P(PlayersFiles, AnUnreadableFolderRefusesTheInstallAndLosesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's mode 000 says nothing on Windows, where its access list decides";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
#endif
  install_old_build();
  std::vector<fs::path> unreadable;
  // Made by scripts/test-unprivileged.sh: a folder of saves the test's user owns, holding one that
  // root owns.
  if (const char* saves = std::getenv("QV_TEST_SAVES_WITH_ROOT_OWNED_FOLDER")) {
    fs::rename(saves, game / "Saved");
    unreadable.push_back(game / "Saved" / "RootSlot");
  }
  for (int slot = 1; slot <= 5; ++slot) {
    write_file(game / "Saved" / ("Slot" + std::to_string(slot)) / "player.dat", "slot " + std::to_string(slot));
  }
  fs::permissions(game / "Saved" / "Slot3", fs::perms::none);
  unreadable.push_back(game / "Saved" / "Slot3");
  const auto before = tree_of(game);

  const std::string message = failure_of([&] { install_new_build(); });
  bool named = false;
  for (const fs::path& folder : unreadable) {
    named = named || message.find("the folder " + folder.string() + " cannot be read") != std::string::npos;
  }
  EXPECT_TRUE(named) << message;
  EXPECT_NE(message.find("The installed build was left as it was."), std::string::npos) << message;
  EXPECT_EQ(message.find("delete"), std::string::npos) << message;
  EXPECT_EQ(tree_of(game), before);
  fs::permissions(game / "Saved" / "Slot3", fs::perms::owner_all);
  for (int slot = 1; slot <= 5; ++slot) {
    EXPECT_EQ(read_file(game / "Saved" / ("Slot" + std::to_string(slot)) / "player.dat"),
              "slot " + std::to_string(slot));
  }
}

}  // namespace
}  // namespace qv
