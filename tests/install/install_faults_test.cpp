// A real install in a child process, killed at many points or starved of disk space: Game must
// always be the whole previous build or the whole new one, each with its own record.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <random>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "install/archive/central_directory.h"
#include "install/digest.h"
#include "install/index/file_index.h"
#include "install/index/index_writer.h"
#include "install/install.h"
#include "install/manifest.h"
#include "install/record/install_record.h"
#include "install/site/disk_space.h"
#include "install/site/folder_exchange.h"
#include "support/archive_server.h"
#include "support/child_process.h"
#include "support/failure_of.h"
#include "support/game_snapshot.h"
#include "support/installed_archive.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ArchiveServer;
using testing_support::ChildProcess;
using testing_support::game_snapshot;
using testing_support::read_file;
using testing_support::SmallDisk;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::ZipEntry;

using Snapshot = std::map<std::string, std::string>;

// A build like a real one in miniature: a lone top folder holding the client, a few packed
// files of incompressible bytes and a few hundred small text files.
std::vector<ZipEntry> game_build(const std::string& tag) {
  std::vector<ZipEntry> entries = {{"Quarnvale/", "", ZipEntry::Kind::folder},
                                   {"Quarnvale/Quarnvale.exe", "client " + tag, ZipEntry::Kind::file, 0755}};
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(tag)));
  for (int pak = 0; pak < 3; ++pak) {
    std::string bytes(1 << 20, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    entries.push_back({"Quarnvale/Content/Paks/pak" + std::to_string(pak) + ".pak", bytes});
  }
  for (int file = 0; file < 300; ++file) {
    entries.push_back({"Quarnvale/Data/" + std::to_string(file % 10) + "/file" + std::to_string(file) + ".txt",
                       tag + " text " + std::to_string(file * 7919)});
  }
  return entries;
}

// The old build with a pack and a few text files changed.
std::vector<ZipEntry> patched_build(unsigned seed) {
  std::vector<ZipEntry> entries = game_build("old");
  std::mt19937 random(seed);
  for (auto& entry : entries) {
    if (entry.name == "Quarnvale/Content/Paks/pak1.pak") {
      for (auto& byte : entry.data) byte = static_cast<char>(random());
    }
    if (entry.name.ends_with("0.txt")) entry.data += " patched";
  }
  return entries;
}

std::vector<std::string> launcher_leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("qvl-")) names.push_back(entry.path().filename().string());
  }
  return names;
}

class InstallFaults : public testing::Test {
 protected:
  void SetUp() override {
    old_manifest = publish("old", "1.0");
    new_manifest = publish("new", "2.0");
    server = std::make_unique<ArchiveServer>(read_file(dir / "new.zip"));
    old_build = reference_install("old", old_manifest);
    new_build = reference_install("new", new_manifest);
    write_file(dir / "manifest.json", dump_file_form(new_manifest));
  }

  Json publish(const std::string& tag, const std::string& version) {
    const fs::path zip = dir / (tag + ".zip");
    testing_support::write_zip(zip, game_build(tag));
    return {{"filename", "build.zip"}, {"version", version}, {"sha256", sha256_file(zip)}};
  }

  // What Game holds after an undisturbed install of the build.
  Snapshot reference_install(const std::string& tag, const Json& manifest) {
    const fs::path game = dir / ("reference-" + tag) / "Game";
    testing_support::install_archive(dir / (tag + ".zip"), game, manifest);
    return game_snapshot(game);
  }

  // A launcher folder whose Game holds the old build; with `kept_app`, a copy of it, times and
  // hard links kept, with the build it keeps beside Game.
  fs::path app_with_old_build(const std::string& name) {
    const fs::path app = dir / name;
    fs::create_directories(app);
    if (!kept_app.empty()) {
      const std::string copy = "cp -a '" + (kept_app / "Game").string() + "' '" +
                               (kept_app / "qvl-base-Game").string() + "' '" + app.string() + "'";
      EXPECT_EQ(std::system(copy.c_str()), 0);
      return app;
    }
    fs::copy(dir / "reference-old" / "Game", app / "Game", fs::copy_options::recursive);
    return app;
  }

  ChildProcess start_install(const fs::path& app, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {server->url(), (app / "Game").string(), (dir / "manifest.json").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return ChildProcess(INSTALL_CHILD, args, dir / "child-errors.txt");
  }

  // "old", "new", "none" (no Game), or "mixed".
  std::string state_of(const fs::path& game) {
    if (!fs::exists(game)) return "none";
    const Snapshot now = game_snapshot(game);
    return now == old_build ? "old" : now == new_build ? "new" : "mixed";
  }

  // Publishes `entries` as the new build, with its file index, in `tag`.zip; returns that archive.
  fs::path publish_with_index(const std::vector<ZipEntry>& entries, const std::string& tag,
                              const std::string& version) {
    const fs::path zip = dir / (tag + ".zip");
    testing_support::write_zip(zip, entries);
    const std::string index = dump_file_form(index_to_json(index_archive(zip)));
    Sha256 index_digest;
    index_digest.update(index);
    new_manifest = {{"filename", "build.zip"},
                    {"version", version},
                    {"sha256", sha256_file(zip)},
                    {"size_bytes", fs::file_size(zip)},
                    {"index_filename", "build.index.json"},
                    {"index_sha256", index_digest.hex_digest()}};
    write_file(dir / "manifest.json", dump_file_form(new_manifest));
    server->publish(read_file(zip), "\"" + tag + "\"");
    server->publish_index(index);
    index_url = server->index_url();
    new_build = reference_install(tag, new_manifest);
    return zip;
  }

  // Kills the install of `new_manifest` at every point of an undisturbed run: see the tests below.
  void kill_anywhere();

  TempDir dir;
  Json old_manifest;
  Json new_manifest;
  std::unique_ptr<ArchiveServer> server;
  std::string index_url;               // where the new build's file index is served, when it has one
  fs::path kept_app;                   // the launcher folder app_with_old_build copies, when not the reference
  std::int64_t undisturbed_bytes = 0;  // of the archive, sent to the undisturbed run
  Snapshot old_build;
  Snapshot new_build;
};

void InstallFaults::kill_anywhere() {
  write_file(dir / "probe-a" / "a", "a");
  write_file(dir / "probe-b" / "b", "b");
  std::error_code error;
  const bool folders_exchange = exchange_folders(dir / "probe-a", dir / "probe-b", error) == Exchanged::yes;
  // An undisturbed run first: its reports are the points to kill at, and its time from
  // "Installing game files…" to the end spreads more points over extraction and swap.
  std::vector<std::string> lines;
  std::chrono::steady_clock::duration installing{};
  {
    const fs::path app = app_with_old_build("calibration");
    const std::int64_t sent_before = server->bytes_sent();
    ChildProcess child = start_install(app);
    std::chrono::steady_clock::time_point installing_from;
    while (auto line = child.read_line(30s)) {
      lines.push_back(*line);
      if (*line == "step Installing game files…") installing_from = std::chrono::steady_clock::now();
    }
    installing = std::chrono::steady_clock::now() - installing_from;
    ASSERT_EQ(child.wait(30s), 0);
    ASSERT_EQ(state_of(app / "Game"), "new");
    undisturbed_bytes = server->bytes_sent() - sent_before;
  }
  ASSERT_EQ(lines.back().rfind("installed ", 0), 0u) << lines.back();

  struct KillPoint {
    std::size_t after_lines;
    std::chrono::steady_clock::duration delay;
  };
  std::vector<KillPoint> points;
  for (std::size_t line = 1; line < lines.size(); ++line) points.push_back({line, {}});
  const std::size_t installing_line = lines.size() - 1;
  for (int step = 1; step <= 12; ++step) points.push_back({installing_line, installing * step / 12});
  // The timed points may all fall before the swap on a busy machine; this one is always after it.
  points.push_back({lines.size(), {}});

  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE("kill point " + std::to_string(i));
    const fs::path app = app_with_old_build("kill-" + std::to_string(i));
    {
      ChildProcess child = start_install(app);
      for (std::size_t read = 0; read < points[i].after_lines; ++read) ASSERT_TRUE(child.read_line(30s));
      std::this_thread::sleep_for(points[i].delay);
      child.stop(SIGKILL, 30s);
    }
    const std::string killed = state_of(app / "Game");
    ++seen[killed];
    // Game is one build whole; where folders cannot be exchanged in one step, a kill between the
    // swap's two renames leaves no Game at all, for the next start to put back.
    EXPECT_NE(killed, "mixed");
    if (folders_exchange) {
      EXPECT_NE(killed, "none");
    }

    recover_interrupted_install(app / "Game");  // as the next start does
    const std::string recovered = state_of(app / "Game");
    EXPECT_TRUE(recovered == "old" || recovered == "new") << recovered;
    EXPECT_EQ(read_local_version(app / "Game")["version"],
              recovered == "old" ? old_manifest["version"] : new_manifest["version"]);
    // Only the download stays, for the next run to go on with, and a previous build kept whole.
    for (const std::string& left : launcher_leftovers(app)) {
      EXPECT_TRUE(left == "qvl-dl-Game" || left == "qvl-base-Game") << left;
    }

    // The next install completes, resuming a download that was cut off.
    install_build(
        {.manifest = new_manifest, .archive_url = server->url(), .index_url = index_url, .game_dir = app / "Game"});
    EXPECT_EQ(state_of(app / "Game"), "new");
    EXPECT_EQ(launcher_leftovers(app), (std::vector<std::string>{"qvl-base-Game"}));
    fs::remove_all(app);
  }
  // The kills fell both before and after the swap.
  EXPECT_GT(seen["old"], 0);
  EXPECT_GT(seen["new"], 0);
}

TEST_F(InstallFaults, KilledAnywhereGameIsTheOldBuildOrTheNewOne) { kill_anywhere(); }

TEST_F(InstallFaults, KilledAnywhereInAnUpdateFromTheIndexGameIsTheOldBuildOrTheNewOne) {
  // The new build is the old one with a pack and a few text files changed, published with its index.
  const fs::path zip = publish_with_index(patched_build(7), "patched", "2.1");

  kill_anywhere();
  // Every run fetched only the changes: nothing near the whole archive went out in any answer.
  for (int answer = 0; answer < server->requests(); ++answer) {
    EXPECT_LT(server->bytes_sent_in_answer(static_cast<std::size_t>(answer)),
              static_cast<std::int64_t>(fs::file_size(zip)) / 2);
  }
}

TEST_F(InstallFaults, KilledAnywhereInAnUpdateFromTheKeptBuildGameIsTheOldBuildOrTheNewOne) {
  // The build kept beside the old one is a patched build, as after going back from it; the new
  // build is that patched build with a few text files changed, one added and one removed.
  const std::vector<ZipEntry> patched = patched_build(11);
  const fs::path patched_zip = dir / "patched.zip";
  testing_support::write_zip(patched_zip, patched);
  const Json patched_manifest = {{"filename", "build.zip"}, {"version", "2.0"}, {"sha256", sha256_file(patched_zip)}};
  kept_app = dir / "kept";
  fs::create_directories(kept_app);
  fs::copy(dir / "reference-old" / "Game", kept_app / "Game", fs::copy_options::recursive);
  for (const auto& [zip, manifest] : {std::pair{patched_zip, patched_manifest}, {dir / "old.zip", old_manifest}}) {
    server->publish(read_file(zip), "\"" + member_text(manifest, "version") + "\"");
    install_build({.manifest = manifest, .archive_url = server->url(), .game_dir = kept_app / "Game"});
  }
  ASSERT_EQ(state_of(kept_app / "Game"), "old");
  ASSERT_EQ(read_local_version(kept_app / "qvl-base-Game")["version"], "2.0");

  std::vector<ZipEntry> entries = patched;
  for (auto& entry : entries) {
    if (entry.name.ends_with("5.txt")) entry.data += " again";
  }
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const ZipEntry& entry) { return entry.name.ends_with("/file7.txt"); }),
                entries.end());
  entries.push_back({"Quarnvale/Data/added.txt", "added"});
  publish_with_index(entries, "patched-again", "2.1");

  kill_anywhere();
  // Undisturbed, the update took the patched pack from the kept build: no pack came.
  EXPECT_LT(undisturbed_bytes, 1 << 20);
}

TEST_F(InstallFaults, FullDiskFailsClearlyAndLeavesGameAlone) {
  // A build whose one file packs small but unpacks large: the archive fits, its content does not.
  testing_support::write_zip(
      dir / "zeros.zip", {{"Quarnvale/Quarnvale.exe", "client"}, {"Quarnvale/zeros.pak", std::string(4 << 20, '\0')}});
  ArchiveServer zeros_server(read_file(dir / "zeros.zip"));
  const Json zeros_manifest = {
      {"filename", "build.zip"}, {"version", "3.0"}, {"sha256", sha256_file(dir / "zeros.zip")}};
  write_file(dir / "zeros.json", dump_file_form(zeros_manifest));

  struct Case {
    std::string url;
    fs::path manifest;
    std::string message;  // {app} stands for the launcher's folder
  };
  const std::vector<Case> cases = {
      {server->url(), dir / "manifest.json", "Cannot write {app}/qvl-dl-Game/build.zip: File too large"},
      {zeros_server.url(), dir / "zeros.json", "Cannot extract Quarnvale/zeros.pak: File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Writes beyond 2 MiB fail, as on a full disk.
    const fs::path app = app_with_old_build("full");
    ChildProcess child(INSTALL_CHILD, {c.url, (app / "Game").string(), c.manifest.string(), std::to_string(2 << 20)},
                       dir / "child-errors.txt");
    const auto lines = child.read_lines(30s);
    EXPECT_EQ(child.wait(30s), 1);
    ASSERT_FALSE(lines.empty());
    std::string message = c.message;
    if (const auto at = message.find("{app}"); at != std::string::npos) {
      message.replace(at, 5, fs::weakly_canonical(app).string());
    }
    EXPECT_EQ(lines.back(), "failed " + message);
    EXPECT_EQ(state_of(app / "Game"), "old");
    fs::remove_all(app);
  }
}

TEST_F(InstallFaults, TooLittleRoomIsToldBeforeAnythingIsWritten) {
  const std::int64_t archive = static_cast<std::int64_t>(fs::file_size(dir / "new.zip"));
  std::int64_t unpacked = 0;
  for (const auto& entry : game_build("new")) unpacked += static_cast<std::int64_t>(entry.data.size());
  // Each file may take a block more than its bytes, with its row in the record.
  unpacked = room_for_files(unpacked, static_cast<std::int64_t>(game_build("new").size()));
  struct Case {
    const char* what;
    std::int64_t disk;
    bool old_game;
    std::string folder;  // named in the message, inside the launcher's folder
    std::int64_t needed;
  };
  const std::vector<Case> cases = {
      {"no room for the archive", 2 << 20, false, "/qvl-dl-Game", archive + unpacked},
      // The room for both is asked for before the download: the archive never takes the room the player
      // is then asked to free.
      {"room for the archive but not for its content", 8 << 20, true, "/qvl-dl-Game", archive + unpacked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path app = dir / "small";
    SmallDisk disk(app, c.disk);
    if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here";
    if (c.old_game) fs::copy(dir / "reference-old" / "Game", app / "Game", fs::copy_options::recursive);
    try {
      install_build({.manifest = new_manifest, .archive_url = server->url(), .game_dir = app / "Game"});
      ADD_FAILURE() << "installed on a disk too small";
    } catch (const Failure& failure) {
      const std::string text = failure.what();
      const std::string start =
          "Not enough disk space in " + app.string() + c.folder + ": " + size_text(c.needed, true) + " needed, ";
      EXPECT_EQ(text.rfind(start, 0), 0u) << text;
      EXPECT_TRUE(text.ends_with(" MB free.\nFree some space, then try Download / Update again.")) << text;
    }
    if (c.old_game) {
      EXPECT_EQ(state_of(app / "Game"), "old");
    }
    // Nothing was written.
    EXPECT_EQ(launcher_leftovers(app), std::vector<std::string>{});
  }
}

// The disk fills while the archive is unpacked: here it runs out of files, which the room asked for
// in bytes cannot foresee. A full disk all the same, Game as it was, the archive kept for the next
// try, and the room named is the room the unpacked build takes.
TEST_F(InstallFaults, ADiskThatFillsWhileUnpackingIsAFullDisk) {
  const fs::path app = dir / "small";
  // Room for the old build's files and the download's, not for a second build's.
  SmallDisk disk(app, 24 << 20, 500);
  if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  fs::copy(dir / "reference-old" / "Game", app / "Game", fs::copy_options::recursive);
  std::int64_t unpacked = 0;
  for (const auto& entry : game_build("new")) unpacked += static_cast<std::int64_t>(entry.data.size());
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      install_build({.manifest = new_manifest, .archive_url = server->url(), .game_dir = app / "Game"});
      ADD_FAILURE() << "installed on a full disk";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::disk_space) << failure.what();
      const std::string start =
          "The disk filled up while the game files were unpacked, so what was unpacked was "
          "removed.\nNot enough disk space in " +
          app.string() + ": " +
          size_text(room_for_files(unpacked, static_cast<std::int64_t>(game_build("new").size())), true) + " needed, ";
      EXPECT_TRUE(std::string(failure.what()).starts_with(start)) << failure.what();
    }
    EXPECT_EQ(state_of(app / "Game"), "old");
    // The room check's look at the directory and the download; the next try looks at the directory
    // again (the manifest states no size to know the kept archive whole by) and downloads nothing.
    EXPECT_EQ(server->requests(), attempt == 0 ? 2 : 3);
  }
}

TEST_F(InstallFaults, ADiskThatFillsDuringADownloadOfUnknownSizeGetsItsRoomBack) {
  const fs::path app = dir / "small";
  SmallDisk disk(app, 2 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  const std::int64_t free_before = available_space(app);
  // 4 MB sent without a length, for a manifest that states no size.
  testing_support::TestServer chunked([](httplib::Server& http) {
    http.Get("/build.zip", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/zip", [](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= (4 << 20)) {
          sink.done();
          return true;
        }
        const std::string piece(65536, static_cast<char>(offset / 65536));
        return sink.write(piece.data(), piece.size());
      });
    });
  });
  Json manifest = new_manifest;
  manifest.erase("size_bytes");
  const std::string text = testing_support::failure_of([&] {
    install_build({.manifest = manifest, .archive_url = chunked.url("/build.zip"), .game_dir = app / "Game"});
  });
  EXPECT_EQ(text.rfind("The disk filled up during the download, so the part already downloaded was removed.\n"
                       "Not enough disk space in " +
                           (app / "qvl-dl-Game").string() + ": ",
                       0),
            0u)
      << text;
  EXPECT_EQ(launcher_leftovers(app), std::vector<std::string>{});
  EXPECT_EQ(available_space(app), free_before);
}

}  // namespace
}  // namespace qv
