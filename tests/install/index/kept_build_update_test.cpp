// Updates over the previous build kept beside Game: the kept tree is brought to the new build by
// touching only the paths that differ, a rollback to it costs no archive byte, and a kept build that
// is damaged, missing, unwanted or in the way of the room an update needs goes, with Game always
// exactly one build and the player's files carried.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "core/atomic_file.h"
#include "install/digest.h"
#include "install/index/file_index.h"
#include "install/index/index_writer.h"
#include "install/install.h"
#include "install/manifest.h"
#include "install/site/disk_space.h"
#include "support/archive_server.h"
#include "support/game_snapshot.h"
#include "support/installed_archive.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveServer;
using testing_support::game_snapshot;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::ZipEntry;

using Snapshot = std::map<std::string, std::string>;
using Build = std::map<std::string, std::string>;  // by path: content; "/" ends a folder, "-> " starts a link

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// The first build: a client, a link, packs of incompressible bytes and small text files.
Build first_build(std::size_t pack_size = 100000) {
  Build build = {{"Quarnvale.exe", "client 1"}, {"Content/current.pak", "-> Paks/pak0.pak"}};
  for (unsigned pak = 0; pak < 3; ++pak)
    build["Content/Paks/pak" + std::to_string(pak) + ".pak"] = random_bytes(pack_size, pak);
  for (int file = 0; file < 30; ++file)
    build["Data/file" + std::to_string(file) + ".txt"] = "text " + std::to_string(file);
  return build;
}

// `build` with its first pack rewritten (`seed`, `pack_size` bytes) and a text file changed.
Build with_pack_changed(Build build, unsigned seed, std::size_t pack_size = 100000) {
  build["Content/Paks/pak0.pak"] = random_bytes(pack_size, seed);
  build["Data/file1.txt"] = "changed " + std::to_string(seed);
  return build;
}

std::vector<ZipEntry> entries_of(const Build& build) {
  std::vector<ZipEntry> entries;
  for (const auto& [path, content] : build) {
    if (path.ends_with('/')) {
      entries.push_back({path, "", ZipEntry::Kind::folder});
    } else if (content.starts_with("-> ")) {
      entries.push_back({path, content.substr(3), ZipEntry::Kind::link});
    } else {
      entries.push_back({path, content, ZipEntry::Kind::file, path.ends_with(".exe") ? 0755 : 0644});
    }
  }
  return entries;
}

class KeptBuildUpdate : public testing::Test {
 protected:
  // Publishes `build` as `version`, archive and index, served while it is installed.
  Json publish(const Build& build, const std::string& version) {
    const fs::path zip = dir / ("build-" + version + ".zip");
    testing_support::write_zip(zip, entries_of(build));
    const std::string index = dump_file_form(index_to_json(index_archive(zip)));
    Sha256 index_digest;
    index_digest.update(index);
    served[version] = {read_file(zip), index};
    const Json manifest = {{"filename", "build.zip"},
                           {"version", version},
                           {"sha256", sha256_file(zip)},
                           {"size_bytes", fs::file_size(zip)},
                           {"index_filename", "build.index.json"},
                           {"index_sha256", index_digest.hex_digest()}};
    const fs::path reference = dir / ("reference-" + version) / "Game";
    testing_support::install_archive(zip, reference, manifest);
    references[version] = game_snapshot(reference);
    return manifest;
  }

  // Installs the build `manifest` describes into Game; the archive bytes it was served.
  std::int64_t install(const Json& manifest, PreviousBuild previous = PreviousBuild::kept) {
    const auto& [archive, index] = served.at(manifest["version"].get<std::string>());
    if (!server) server = std::make_unique<ArchiveServer>(archive);
    server->publish(archive, "\"" + manifest["version"].get<std::string>() + "\"");
    server->publish_index(index);
    const std::int64_t before = server->bytes_sent();
    install_build({.manifest = manifest,
                   .archive_url = server->url(),
                   .index_url = server->index_url(),
                   .game_dir = game,
                   .on_fallback = [this](const std::string& reason) { fallbacks.push_back(reason); },
                   .find_elsewhere = [] { return std::string(); },
                   .previous_build = previous});
    return server->bytes_sent() - before;
  }

  // Game without the player's files.
  Snapshot build_in(const fs::path& folder, const std::vector<std::string>& players = {"Saved", "Saved/save.dat"}) {
    Snapshot snapshot = game_snapshot(folder);
    for (const std::string& path : players) snapshot.erase(path);
    return snapshot;
  }

  TempDir dir;
  fs::path game = dir / "app" / "Game";
  fs::path kept = dir / "app" / "qvl-base-Game";
  std::unique_ptr<ArchiveServer> server;
  std::map<std::string, Snapshot> references;
  std::map<std::string, std::pair<std::string, std::string>> served;  // by version: archive, index
  std::vector<std::string> fallbacks;
};

TEST_F(KeptBuildUpdate, AnUpdateBringsTheKeptBuildToTheNewOneTouchingOnlyThePathsThatDiffer) {
  Build v1 = first_build();
  v1["Data/sub/inner.txt"] = "inner";
  Build v2 = v1;
  v2["Content/Paks/pak1.pak"] = random_bytes(100000, 11);
  v2["Data/file3.txt"] = "changed in 2";
  v2.erase("Data/file4.txt");
  v2["Data/file5b.txt"] = v2["Data/file5.txt"];
  v2.erase("Data/file5.txt");
  // The third build goes back to the first in what the second changed, and changes more.
  Build v3 = v1;
  v3["Data/file8.txt"] = "changed in 3";         // changed
  v3["Data/new.txt"] = "added in 3";             // added
  v3.erase("Data/file7.txt");                    // removed
  v3["Data/file9b.txt"] = v3["Data/file9.txt"];  // renamed
  v3.erase("Data/file9.txt");
  v3.erase("Data/sub/inner.txt");  // a folder becomes a file
  v3["Data/sub"] = "a file now";
  v3.erase("Data/file6.txt");  // a file becomes a folder
  v3["Data/file6.txt/inside.txt"] = "a folder now";
  v3["Content/current.pak"] = "-> Paks/pak2.pak";  // a link that leads elsewhere
  const Json m1 = publish(v1, "1.0");
  install(m1);
  write_file(game / "Saved" / "save.dat", "first save");
  write_file(game / "Saved" / "gone.dat", "deleted by the player");
  const Json m2 = publish(v2, "2.0");
  install(m2);
  ASSERT_EQ(build_in(kept, {"Saved", "Saved/save.dat", "Saved/gone.dat"}), references["1.0"]);
  // The player plays on: the save is written anew, a file is deleted.
  fs::remove(game / "Saved" / "save.dat");
  write_file(game / "Saved" / "save.dat", "second save");
  fs::remove(game / "Saved" / "gone.dat");
  // The pack the second build changed is in the kept build only: it stays where it lies.
  const fs::path kept_pack = kept / "Content" / "Paks" / "pak1.pak";
  fs::create_hard_link(kept_pack, dir / "kept-pack");

  const Json m3 = publish(v3, "3.0");
  const std::int64_t fetched = install(m3);

  EXPECT_EQ(build_in(game), references["3.0"]);
  EXPECT_EQ(read_file(game / "Saved" / "save.dat"), "second save");
  EXPECT_FALSE(fs::exists(game / "Saved" / "gone.dat"));
  EXPECT_TRUE(fs::equivalent(game / "Content" / "Paks" / "pak1.pak", dir / "kept-pack"));
  // Only what neither build holds came: no pack, and nothing of what the second build changed.
  EXPECT_LT(fetched, 5000);
  EXPECT_EQ(fallbacks, std::vector<std::string>{});
  // The second build is kept now, with its own records.
  EXPECT_EQ(read_local_version(kept)["version"], "2.0");
}

TEST_F(KeptBuildUpdate, ARollbackToTheKeptBuildCostsNoArchiveByte) {
  const Build v1 = first_build();
  Build v2 = with_pack_changed(v1, 21);
  v2["Data/added.txt"] = "added";
  const Json m1 = publish(v1, "1.0");
  install(m1);
  install(publish(v2, "2.0"));
  write_file(game / "Saved" / "save.dat", "made in 2.0");

  EXPECT_EQ(install(m1), 0);
  EXPECT_EQ(build_in(game), references["1.0"]);
  EXPECT_EQ(read_file(game / "Saved" / "save.dat"), "made in 2.0");
  EXPECT_EQ(read_local_version(kept)["version"], "2.0");
}

// A kept build that is missing, damaged or not wanted goes; the update stages its build anew from
// Game and what it fetches, and Game ends exactly the new build.
TEST_F(KeptBuildUpdate, AKeptBuildDamagedOrMissingGivesWayToAFreshStaging) {
  const Build v1 = first_build();
  const Build v2 = with_pack_changed(v1, 31);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    PreviousBuild previous = PreviousBuild::kept;
  };
  const std::vector<Case> cases = {
      {"missing", [](const fs::path& base) { fs::remove_all(base); }},
      {"its record gone", [](const fs::path& base) { fs::remove(base / "installed_files.json"); }},
      {"its record damaged",
       [](const fs::path& base) { write_file(base / "installed_files.json", "{\"format\": 2, "); }},
      {"a file changed",
       [](const fs::path& base) {
         fs::remove(base / "Content" / "Paks" / "pak0.pak");
         write_file(base / "Content" / "Paks" / "pak0.pak", random_bytes(100000, 32));
       }},
      {"a folder replaced by a file",
       [](const fs::path& base) {
         fs::remove_all(base / "Data");
         write_file(base / "Data", "not a folder");
       }},
      {"a file in place of the tree",
       [](const fs::path& base) {
         fs::remove_all(base);
         write_file(base, "not a build");
       }},
      {"not wanted", [](const fs::path&) {}, PreviousBuild::removed},
  };
  const Json m1 = publish(v1, "1.0");
  const Json m2 = publish(v2, "2.0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "app");
    install(m1);
    install(m2);
    ASSERT_TRUE(fs::is_directory(kept));
    c.spoil(kept);
    // Back to the first build, which only the kept build holds whole.
    install(m1, c.previous);
    EXPECT_EQ(build_in(game), references["1.0"]);
    if (c.previous == PreviousBuild::kept) {
      EXPECT_EQ(read_local_version(kept)["version"], "2.0");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(kept)));
    }
  }
}

// Where the room an update needs is there only without the previous build, that build goes first.
TEST_F(KeptBuildUpdate, TheKeptBuildGoesWhenTheDiskIsShortOfTheRoomAnUpdateNeeds) {
  testing_support::SmallDisk disk(dir / "app", 32 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  // Below the size whose fetch is kept as a record while it arrives, which takes room twice.
  constexpr std::size_t PACK = 900 << 10;
  const Build v1 = first_build(PACK);
  const Build v2 = with_pack_changed(v1, 41, PACK);
  Build v3 = v2;
  v3["Content/Paks/pak1.pak"] = random_bytes(PACK, 42);
  install(publish(v1, "1.0"));
  install(publish(v2, "2.0"));
  ASSERT_TRUE(fs::exists(kept / "Content" / "Paks" / "pak0.pak"));
  // Room for less than the changed pack; the first build's pack, which only the kept build holds,
  // gives back more than what is missing.
  const std::int64_t free_now = available_space(dir / "app");
  write_file(dir / "app" / "filler", std::string(static_cast<std::size_t>(free_now - PACK / 2), 'x'));

  const Json m3 = publish(v3, "3.0");
  install(m3);

  EXPECT_EQ(build_in(game), references["3.0"]);
  EXPECT_EQ(read_local_version(kept)["version"], "2.0");
}

}  // namespace
}  // namespace qv
