// Updates that fetch only the changed entries of a build, against an archive server that counts
// what it sends: Game must end byte for byte as a full install of the new build leaves it, and
// whatever goes wrong must end in the full download, never in a mixed Game.
#include "install/index/delta_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "core/atomic_file.h"
#include "install/digest.h"
#include "install/index/entry_fetch.h"
#include "install/index/file_index.h"
#include "install/index/index_by_parts.h"
#include "install/index/index_cut.h"
#include "install/index/index_delta.h"
#include "install/index/index_writer.h"
#include "install/install.h"
#include "install/manifest.h"
#include "install/record/install_record.h"
#include "install/site/disk_space.h"
#include "net/request_failure.h"
#include "support/archive_server.h"
#include "support/exfat_disk.h"
#include "support/failure_of.h"
#include "support/game_snapshot.h"
#include "support/installed_archive.h"
#include "support/raw_zip.h"
#include "support/small_disk.h"
#include "support/symlinks.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveServer;
using testing_support::game_snapshot;
using testing_support::install_archive;
using testing_support::read_file;
using testing_support::SmallDisk;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::ZipEntry;

using Snapshot = std::map<std::string, std::string>;

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// A build in miniature: a lone top folder with the client, a link, packed files of incompressible
// bytes and small text files.
std::vector<ZipEntry> base_build() {
  std::vector<ZipEntry> entries = {{"Quarnvale/", "", ZipEntry::Kind::folder},
                                   {"Quarnvale/Quarnvale.exe", "client 1", ZipEntry::Kind::file, 0755},
                                   {"Quarnvale/Content/", "", ZipEntry::Kind::folder},
                                   {"Quarnvale/Content/current.pak", "Paks/pak0.pak", ZipEntry::Kind::link}};
  for (unsigned pak = 0; pak < 4; ++pak) {
    entries.push_back({"Quarnvale/Content/Paks/pak" + std::to_string(pak) + ".pak", random_bytes(300000, pak)});
  }
  for (int file = 0; file < 40; ++file) {
    entries.push_back({"Quarnvale/Data/file" + std::to_string(file) + ".txt", "text " + std::to_string(file * 7919)});
  }
  return entries;
}

ZipEntry& entry_named(std::vector<ZipEntry>& entries, const std::string& name) {
  for (auto& entry : entries) {
    if (entry.name == name) return entry;
  }
  throw std::runtime_error("no entry " + name);
}

// Its members are public so that a case's lambda can spoil what it publishes.
class DeltaUpdate : public testing::Test {
 public:
  // Publishes the build as version `version`: archive, index and manifest, as the publish tool does.
  Json publish(const std::vector<ZipEntry>& entries, const std::string& version, const std::string& zip_options = "") {
    const fs::path zip = dir / ("build-" + version + ".zip");
    testing_support::write_zip(zip, entries, zip_options);
    const std::string index = dump_file_form(index_to_json(index_archive(zip)));
    Sha256 index_digest;
    index_digest.update(index);
    published_zip = zip;
    published_index = index;
    return {{"filename", "build.zip"},
            {"version", version},
            {"sha256", sha256_file(zip)},
            {"size_bytes", fs::file_size(zip)},
            {"index_filename", "build.index.json"},
            {"index_sha256", index_digest.hex_digest()}};
  }

  // Serves `text` as the index of the build `manifest` describes.
  void republish_index(Json& manifest, const std::string& text) {
    Sha256 digest;
    digest.update(text);
    manifest["index_sha256"] = digest.hex_digest();
    server->publish_index(text);
  }

  // Publishes the build as the publish tool does, with the index a row to a line, its parts and the
  // head that lists them.
  Json publish_with_head(const std::vector<ZipEntry>& entries, const std::string& version) {
    Json manifest = publish(entries, version);
    const std::vector<IndexEntry> rows = index_archive(published_zip);
    published_index = index_to_text(rows);
    IndexCut cut = cut_index_text(rows, published_index);
    cut.head.parts_file = "build.index.parts";
    published_head = head_to_text(cut.head);
    published_parts = cut.parts_text;
    Sha256 index_digest;
    index_digest.update(published_index);
    Sha256 head_digest;
    head_digest.update(published_head);
    manifest["index_sha256"] = index_digest.hex_digest();
    manifest["index_head_filename"] = "build.index.head.json";
    manifest["index_head_sha256"] = head_digest.hex_digest();
    return manifest;
  }

  void serve_published() {
    server = std::make_unique<ArchiveServer>(read_file(published_zip));
    server->publish_index(published_index);
    server->publish_index_head(published_head, published_parts);
  }

  // What a full install of the published build leaves in a Game of its own.
  Snapshot full_install_of(const Json& manifest) {
    const fs::path game = dir / "reference" / "Game";
    fs::remove_all(game);
    install_archive(published_zip, game, manifest);
    return game_snapshot(game);
  }

  fs::path update(const Json& manifest) {
    return install_build(
        {.manifest = manifest,
         .archive_url = server->url(),
         .index_url = server->index_url(),
         .game_dir = game,
         .on_download =
             [this](const DownloadStatus& status) { change_reports.emplace_back(status.reached, status.total); },
         .on_line = [this](const std::string& text) { line_reports.push_back(text); },
         .on_fallback = [this](const std::string& reason) { fallbacks.push_back(reason); },
         .find_elsewhere = [] { return std::string(); },
         .limits = limits});
  }

  // The bytes an update fetches for these entries of the published index: their runs, gaps included.
  std::int64_t fetched_bytes_for(const std::vector<std::string>& paths) {
    std::vector<IndexEntry> index;
    const Json document = decode_json_body(published_index);
    for (const Json& row : document["entries"]) {
      if (std::find(paths.begin(), paths.end(), row["path"]) == paths.end()) continue;
      index.push_back({.path = row["path"].get<std::string>(),
                       .header_offset = row["header_offset"].get<std::int64_t>(),
                       .fetch_length = row["fetch_length"].get<std::int64_t>()});
    }
    std::vector<const IndexEntry*> wanted;
    for (const auto& entry : index) wanted.push_back(&entry);
    std::int64_t total = 0;
    for (const FetchRun& run : plan_fetch_runs(wanted)) total += run.end - run.first;
    return total;
  }

  TempDir dir;
  fs::path game = dir / "app" / "Game";
  fs::path published_zip;
  std::string published_index;
  std::string published_head;
  std::string published_parts;
  std::unique_ptr<ArchiveServer> server;
  std::vector<std::pair<std::int64_t, std::int64_t>> change_reports;
  std::vector<std::string> line_reports;
  std::vector<std::string> fallbacks;  // why the update gave way to a larger fetch, as it told
  // Short, so that a line that stays down is given up on within a test's time.
  DownloadLimits limits{.stall = std::chrono::milliseconds(300),
                        .give_up = std::chrono::milliseconds(600),
                        .first_pause = std::chrono::milliseconds(10),
                        .longest_pause = std::chrono::milliseconds(40)};
};

// Rows of the published index with `change` made to the row of `path`.
std::string index_with(const std::string& index, const std::string& path, const std::function<void(Json&)>& change) {
  Json document = decode_json_body(index);
  for (Json& row : document["entries"]) {
    if (row["path"] == path) change(row);
  }
  return dump_file_form(document);
}

TEST_F(DeltaUpdate, FetchesOnlyChangedAndAddedEntriesAndEndsAsAFullInstall) {
  std::vector<ZipEntry> old_entries = base_build();
  const Json old_manifest = publish(old_entries, "1.0");
  install_archive(published_zip, game, old_manifest);

  std::vector<ZipEntry> new_entries = old_entries;
  entry_named(new_entries, "Quarnvale/Quarnvale.exe").data = "client 2";
  entry_named(new_entries, "Quarnvale/Content/Paks/pak1.pak").data = random_bytes(300000, 99);
  entry_named(new_entries, "Quarnvale/Data/file3.txt").name = "Quarnvale/Data/renamed3.txt";
  entry_named(new_entries, "Quarnvale/Data/file4.txt").mode = 0755;  // only its executable bit changes
  std::erase_if(new_entries, [](const ZipEntry& entry) { return entry.name == "Quarnvale/Data/file5.txt"; });
  new_entries.push_back({"Quarnvale/Data/added.txt", "added in 2.0"});
  const Json new_manifest = publish(new_entries, "2.0");
  serve_published();

  const fs::path client = update(new_manifest);

  EXPECT_EQ(client, fs::weakly_canonical(game / "Quarnvale.exe"));
  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  // The rename, the executable bit and the removal cost nothing.
  const std::int64_t expected = fetched_bytes_for({"Quarnvale.exe", "Content/Paks/pak1.pak", "Data/added.txt"});
  EXPECT_EQ(server->bytes_sent(), expected);
  EXPECT_LT(expected, static_cast<std::int64_t>(fs::file_size(published_zip)) / 3);
  ASSERT_FALSE(change_reports.empty());
  EXPECT_EQ(change_reports.back(), std::make_pair(expected, expected));
  EXPECT_EQ(read_local_version(game)["version"], "2.0");
  // The record describes the new build, so the next update trusts it.
  const auto record = read_install_record(game);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->files.size(), 4u + 40u + 1u);
}

TEST_F(DeltaUpdate, NothingChangedButTheVersionFetchesOnlyTheIndex) {
  const Json old_manifest = publish(base_build(), "1.0");
  install_archive(published_zip, game, old_manifest);
  // The files' times no longer match the record: they are hashed, not fetched.
  fs::last_write_time(game / "Data" / "file1.txt", fs::file_time_type::clock::now());
  const Json new_manifest = publish(base_build(), "1.1");
  serve_published();

  update(new_manifest);

  EXPECT_EQ(server->bytes_sent(), 0);
  EXPECT_EQ(server->requests(), 0);
  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  EXPECT_EQ(read_local_version(game)["version"], "1.1");
}

TEST_F(DeltaUpdate, WhateverCannotBeTrustedEndsInTheFullDownload) {
  struct Case {
    const char* what;
    std::function<void(DeltaUpdate&, Json& manifest)> spoil;
    std::string reason;  // why the update says it downloads the whole build
  };
  const std::vector<Case> cases = {
      {"a server that ignores Range", [](DeltaUpdate& t, Json&) { t.server->ignore_ranges(); },
       "The server does not serve parts of the archive."},
      {"a server that sends more than the range asked for", [](DeltaUpdate& t, Json&) { t.server->overrun_ranges(); },
       "The server sent more than the part of the archive asked for."},
      {"an index that does not match the manifest's digest",
       [](DeltaUpdate& t, Json&) { t.server->publish_index(t.published_index + " "); },
       "The host's file index did not match its manifest."},
      {"an index that lies about an entry's content",
       [](DeltaUpdate& t, Json& manifest) {
         t.republish_index(manifest, index_with(t.published_index, "Quarnvale.exe",
                                                [](Json& row) { row["sha256"] = std::string(64, 'a'); }));
       },
       "The content of Quarnvale.exe does not match the build's file index."},
      {"an index whose size no stored bytes unpack to",
       [](DeltaUpdate& t, Json& manifest) {
         t.republish_index(manifest, index_with(t.published_index, "Quarnvale.exe",
                                                [](Json& row) { row["size"] = std::int64_t{1} << 62; }));
       },
       "The build's file index is unusable: Quarnvale.exe cannot unpack to the size the index gives."},
      {"an index whose row holds more than its values",
       [](DeltaUpdate& t, Json& manifest) {
         t.republish_index(manifest, index_with(t.published_index, "Data/file1.txt",
                                                [](Json& row) { row["more"] = Json::array({Json::array()}); }));
       },
       "The build's file index is unusable: a row holds more than its values."},
      {"an index refused for good", [](DeltaUpdate& t, Json&) { t.server->refuse_index(1, 404); },
       "The host refused the file index (HTTP 404)."},
      // The archive names the entry "Quarnvale/Quarnvale.exe": a whole install lays it out as
      // "Quarnvale.exe", and so must the update.
      {"an index row named otherwise than its entry",
       [](DeltaUpdate& t, Json& manifest) {
         t.republish_index(manifest, index_with(t.published_index, "Quarnvale.exe",
                                                [](Json& row) { row["path"] = "C:/pwn_drive.txt"; }));
       },
#ifdef _WIN32
       // Windows refuses the name itself before the index is held against the archive.
       "The build's file index is unusable: \"C:/pwn_drive.txt\": a character Windows does not allow in a name."},
#else
       "The build's file index names C:/pwn_drive.txt otherwise than the archive does."},
#endif
      {"an index row named as a device",
       [](DeltaUpdate& t, Json& manifest) {
         t.republish_index(manifest,
                           index_with(t.published_index, "Quarnvale.exe", [](Json& row) { row["path"] = "CON"; }));
       },
#ifdef _WIN32
       "The build's file index is unusable: \"CON\": a name Windows keeps for a device."},
#else
       "The build's file index names CON otherwise than the archive does."},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "app");
    fallbacks.clear();
    std::vector<ZipEntry> entries = base_build();
    const Json old_manifest = publish(entries, "1.0");
    install_archive(published_zip, game, old_manifest);
    entry_named(entries, "Quarnvale/Quarnvale.exe").data = "client 2";
    Json new_manifest = publish(entries, "2.0");
    serve_published();
    c.spoil(*this, new_manifest);

    update(new_manifest);

    EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
    EXPECT_EQ(fallbacks, std::vector<std::string>{c.reason + " Downloading the whole build instead."});
    // The whole archive came, besides whatever the refused attempt received before it stopped.
    EXPECT_GE(server->bytes_sent(), static_cast<std::int64_t>(fs::file_size(published_zip)));
  }
}

TEST_F(DeltaUpdate, AnIndexRefusedForAMomentIsAskedAgain) {
  std::vector<ZipEntry> entries = base_build();
  install_archive(published_zip, game, publish(entries, "1.0"));
  entry_named(entries, "Quarnvale/Quarnvale.exe").data = "client 2";
  const Json new_manifest = publish(entries, "2.0");
  serve_published();
  server->refuse_index(2, 503);
  // What a whole download that fell through left goes once the build is in place.
  write_file(dir / "app" / "qvl-dl-Game" / "build.zip", std::string(4096, 'z'));

  update(new_manifest);

  EXPECT_FALSE(fs::exists(dir / "app" / "qvl-dl-Game"));
  EXPECT_EQ(server->index_requests(), 3);
  EXPECT_EQ(server->bytes_sent(), fetched_bytes_for({"Quarnvale.exe"}));
  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
}

// A gzipped index is taken for a client that says it accepts one; its digest is over the text.
TEST_F(DeltaUpdate, TakesTheIndexCompressed) {
  std::vector<ZipEntry> entries = base_build();
  install_archive(published_zip, game, publish(entries, "1.0"));
  entry_named(entries, "Quarnvale/Quarnvale.exe").data = "client 2";
  const Json new_manifest = publish(entries, "2.0");
  serve_published();
  server->gzip_index();

  update(new_manifest);

  EXPECT_LT(server->index_bytes_sent(), static_cast<std::int64_t>(published_index.size()) / 2);
  EXPECT_EQ(fallbacks, std::vector<std::string>{});
  EXPECT_EQ(server->bytes_sent(), fetched_bytes_for({"Quarnvale.exe"}));
  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
}

class CutOffUpdate : public DeltaUpdate {
 protected:
  void SetUp() override {
    std::vector<ZipEntry> entries = base_build();
    install_archive(published_zip, game, publish(entries, "1.0"));
    old_build = game_snapshot(game);
    // Two changed neighbours, fetched by one request.
    entry_named(entries, "Quarnvale/Content/Paks/pak0.pak").data = random_bytes(300000, 50);
    entry_named(entries, "Quarnvale/Content/Paks/pak1.pak").data = random_bytes(300000, 51);
    new_manifest = publish(entries, "2.0");
    serve_published();
    both = fetched_bytes_for({"Content/Paks/pak0.pak", "Content/Paks/pak1.pak"});
    second = fetched_bytes_for({"Content/Paks/pak1.pak"});
  }

  Snapshot old_build;
  Json new_manifest;
  std::int64_t both = 0;
  std::int64_t second = 0;
};

// The answer ends half way through the second pack: the rest is asked for from there, inside the
// entry, and no byte comes twice.
TEST_F(CutOffUpdate, GoesOnInsideTheEntryItStoppedIn) {
  server->cut_next_answer_after(both - second / 2);

  update(new_manifest);

  EXPECT_EQ(server->bytes_sent(), both);
  EXPECT_EQ(server->requests(), 2);
  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  ASSERT_FALSE(change_reports.empty());
  EXPECT_EQ(change_reports.back(), std::make_pair(both, both));
  EXPECT_TRUE(std::ranges::is_sorted(change_reports));
  // The cut was told before the request went out again.
  ASSERT_EQ(line_reports.size(), 1u);
  EXPECT_TRUE(line_reports.front().starts_with("Connection lost — asking again in ")) << line_reports.front();
}

// A line that stays down fails the update with its own words, the whole parts kept; the next try
// fetches only the rest. The server had answered, so a request it leaves without an answer is a
// line that broke off, not a server out of reach.
TEST_F(CutOffUpdate, ALineThatStaysDownFailsAndKeepsWhatItChecked) {
  server->cut_next_answer_after(both - second / 2);
  // Every request after the first waits past the stall time before its answer begins.
  server->before_archive_answers([this] {
    if (server->requests() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(400));
  });
  EXPECT_EQ(testing_support::failure_of([&] { update(new_manifest); }), "Transfer interrupted: timed out");
  EXPECT_EQ(game_snapshot(game), old_build);
  EXPECT_EQ(server->bytes_sent_in_answer(0), both - second / 2);

  // Answers the client gave up on may still be sending: only the new one is counted.
  server->before_archive_answers({});
  const int requests_before = server->requests();
  update(new_manifest);
  EXPECT_EQ(server->requests(), requests_before + 1);
  EXPECT_EQ(server->bytes_sent_in_answer(static_cast<std::size_t>(requests_before)), second);
  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  EXPECT_FALSE(fs::exists(dir / "app" / "qvl-dl-Game"));
}

// A line that trickles a byte at a time never goes quiet for the stall time; its requests end all
// the same, and the update with the line's failure.
TEST_F(CutOffUpdate, ATricklingLineEndsInATimeOut) {
  limits.least_speed = 10'000'000;
  const std::vector<std::pair<const char*, void (ArchiveServer::*)()>> cases = {
      {"the index", &ArchiveServer::trickle_index},
      {"the ranges", &ArchiveServer::trickle_archive},
  };
  for (const auto& [what, trickle] : cases) {
    SCOPED_TRACE(what);
    serve_published();
    ((*server).*trickle)();
    // The host answers all along, too slowly: the failure says so, not that the host cannot be reached.
    EXPECT_EQ(testing_support::failure_of([&] { update(new_manifest); }),
              "Transfer interrupted: the host is sending very slowly");
    // And while it does, before each pause, not only once it gave up.
    if (std::string(what) == "the ranges") {
      ASSERT_FALSE(line_reports.empty());
      EXPECT_TRUE(line_reports.front().starts_with("The host is sending very slowly — asking again in "))
          << line_reports.front();
    }
    EXPECT_EQ(game_snapshot(game), old_build);
  }
}

// The disk fills while the changes come: the player reads the disk-space sentence, and the part
// under way is gone.
TEST_F(DeltaUpdate, ADiskThatFillsWhileFetchingIsToldAsSuch) {
  SmallDisk disk(dir / "app", 6 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  std::vector<ZipEntry> entries = base_build();
  install_archive(published_zip, game, publish(entries, "1.0"));
  const Snapshot old_build = game_snapshot(game);
  entry_named(entries, "Quarnvale/Content/Paks/pak0.pak").data = random_bytes(300000, 50);
  const Json new_manifest = publish(entries, "2.0");
  serve_published();
  // The room was there when the update asked for it; something else takes it while the part comes.
  const fs::path filler = dir / "app" / "filler";
  server->before_archive_answers(
      [&] { write_file(filler, std::string(static_cast<std::size_t>(available_space(dir / "app") - 65536), 'x')); });

  try {
    update(new_manifest);
    ADD_FAILURE() << "updated on a full disk";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::disk_space) << failure.what();
    EXPECT_TRUE(std::string(failure.what()).starts_with("The disk filled up while the changes were downloaded"))
        << failure.what();
  }
  EXPECT_EQ(game_snapshot(game), old_build);
  const fs::path parts = dir / "app" / "qvl-dl-Game" / "parts";
  for (const auto& part : fs::directory_iterator(parts)) ADD_FAILURE() << part.path() << " was left";
}

// On a drive without hard links (FAT, exFAT) every file the update takes from the install is
// copied: the update asks for room for the copies before it fetches anything, and refuses at once
// where they would not fit; with the room it ends holding the new build. When something else takes
// the room once the changes are in, the copies fail as a full disk, and Game stays as it was.
TEST_F(DeltaUpdate, OnADriveWithoutHardLinksTheCopiesAreAskedRoomFirst) {
  testing_support::ExfatDisk disk(dir / "app", 8 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no exFAT file system can be mounted here";
  std::vector<ZipEntry> entries = base_build();
  std::erase_if(entries, [](const ZipEntry& entry) { return entry.kind == ZipEntry::Kind::link; });
  // Executable, as exFAT shows every file, so that no file is copied for its executable bit alone.
  for (ZipEntry& entry : entries) entry.mode = 0755;
  const Json old_manifest = publish(entries, "1.0");
  const std::vector<ZipEntry> old_entries = entries;
  entry_named(entries, "Quarnvale/Content/Paks/pak0.pak").data = random_bytes(300000, 51);
  const Json new_manifest = publish(entries, "2.0");
  const auto contents = [](const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const auto name = fs::relative(entry.path(), folder).generic_string();
      if (entry.is_regular_file() && name != INSTALL_RECORD_FILE) files[name] = read_file(entry.path());
    }
    return files;
  };

  enum class Room { none_for_copies, taken_before_copying, enough };
  for (const Room room_left : {Room::none_for_copies, Room::taken_before_copying, Room::enough}) {
    SCOPED_TRACE(static_cast<int>(room_left));
    const bool room_for_copies = room_left != Room::none_for_copies;
    fs::remove_all(game);
    fs::remove(dir / "app" / "filler");
    testing_support::write_zip(dir / "old.zip", old_entries);
    install_archive(dir / "old.zip", game, old_manifest);
    const auto old_build = contents(game);
    serve_published();
    // Room for the changed pack as a part, not for the three packs taken from the install as well.
    const std::int64_t room = room_for_copies ? 2 << 20 : 500000;
    write_file(dir / "app" / "filler", std::string(static_cast<std::size_t>(available_space(dir / "app") - room), 'x'));
    if (room_left == Room::taken_before_copying) {
      // Once the last change is in, something else takes the room but for a few clusters.
      const fs::path taker = dir / "app" / "taker";
      try {
        install_build({.manifest = new_manifest,
                       .archive_url = server->url(),
                       .index_url = server->index_url(),
                       .game_dir = game,
                       .on_download =
                           [&](const DownloadStatus& status) {
                             if (status.reached == status.total && !fs::exists(taker)) {
                               write_file(taker, std::string(available_space(dir / "app") - 65536, 'x'));
                             }
                           },
                       .find_elsewhere = [] { return std::string(); },
                       .limits = limits});
        ADD_FAILURE() << "updated on a full disk";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::disk_space) << failure.what();
      }
      EXPECT_TRUE(fs::exists(taker));
      EXPECT_EQ(contents(game), old_build);
      fs::remove(taker);
    } else if (room_for_copies) {
      update(new_manifest);
      EXPECT_EQ(read_local_version(game).value("version", ""), "2.0");
      EXPECT_LT(server->bytes_sent(), static_cast<std::int64_t>(fs::file_size(published_zip)) / 2);
      full_install_of(new_manifest);
      EXPECT_EQ(contents(game), contents(dir / "reference" / "Game"));
    } else {
      try {
        update(new_manifest);
        ADD_FAILURE() << "updated without room for the copies";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::disk_space) << failure.what();
      }
      EXPECT_EQ(server->range_requests(), 0);
      EXPECT_EQ(contents(game), old_build);
    }
  }
}

TEST_F(DeltaUpdate, PartsOfTheBuildInPlaceGoAtTheNextStart) {
  const Json manifest = publish(base_build(), "1.0");
  install_archive(published_zip, game, manifest);
  // As an update cut off between its swap and the removal of its download leaves them.
  const auto record = read_install_record(game);
  ASSERT_TRUE(record);
  const fs::path parts = dir / "app" / "qvl-dl-Game" / "parts";
  write_file(parts / record->files.front().sha256, "part of the build in place");

  recover_interrupted_install(game);
  EXPECT_FALSE(fs::exists(dir / "app" / "qvl-dl-Game"));

  // A part the build in place does not hold stays for the update that fetched it.
  write_file(parts / std::string(64, 'f'), "part of a build to come");
  recover_interrupted_install(game);
  EXPECT_TRUE(fs::exists(parts / std::string(64, 'f')));
}

// The published index with `edit` applied to its rows, as a hostile host would publish it.
std::string index_edited(const std::string& index, const std::function<void(Json& rows)>& edit) {
  Json document = decode_json_body(index);
  edit(document["entries"]);
  return dump_file_form(document);
}

Json row_of(const Json& rows, const std::string& path) {
  for (const Json& row : rows) {
    if (row["path"] == path) return row;
  }
  throw std::runtime_error("no row " + path);
}

// Every path below `folder`, links not followed: what an update may not have touched.
std::set<std::string> everything_below(const fs::path& folder) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.insert(entry.path().generic_string());
  return paths;
}

TEST_F(DeltaUpdate, AnIndexThatCouldNotBeLaidOutSafelyEndsInTheFullDownload) {
  const auto link = [](const std::string& path, const std::string& target) {
    return Json{{"path", path}, {"kind", "link"}, {"target", target}};
  };
  const auto file_like = [](const Json& rows, const std::string& of, const std::string& path) {
    Json row = row_of(rows, of);
    row["path"] = path;
    return row;
  };
  struct Case {
    const char* what;
    std::function<void(Json& rows)> edit;
  };
  const std::vector<Case> cases = {
      {"a link that leaves Game through another link of the index",
       [&](Json& rows) {
         rows.push_back(link("Data/up", ".."));
         rows.push_back(link("esc", "Data/up/.."));
       }},
      {"ten hops to the root",
       [&](Json& rows) {
         rows.push_back(link("h0", "."));
         for (int hop = 1; hop <= 10; ++hop) {
           rows.push_back(link("h" + std::to_string(hop), "h" + std::to_string(hop - 1) + "/.."));
         }
       }},
      {"the client as a link out of Game",
       [&](Json& rows) {
         rows.erase(std::ranges::find_if(rows, [](const Json& row) { return row["path"] == "Quarnvale.exe"; }));
         rows.push_back(link("Content/up", ".."));
         rows.push_back(link("Quarnvale.exe", "Content/up/../../outside.exe"));
       }},
      {"a file that is also a folder",
       [&](Json& rows) { rows.push_back(file_like(rows, "Data/file2.txt", "Data/file1.txt/b.pak")); }},
      {"a NUL inside a path",
       [&](Json& rows) { rows.push_back(file_like(rows, "Data/file2.txt", std::string("Data/file1.txt\0x", 16))); }},
      {"a name no file system holds",
       [&](Json& rows) { rows.push_back(file_like(rows, "Data/file2.txt", "Data/" + std::string(300, 'n'))); }},
      {"a path longer than the system takes in one call",
       [&](Json& rows) {
         std::string long_path = "Data";
         for (int level = 0; level < 16; ++level) long_path += "/" + std::string(252, 'd');
         rows.push_back(file_like(rows, "Data/file2.txt", long_path));
       }},
      {"a folder named like the record",
       [&](Json& rows) { rows.push_back(file_like(rows, "Data/file2.txt", "installed_files.json/x")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "app");
    std::vector<ZipEntry> entries = base_build();
    const Json old_manifest = publish(entries, "1.0");
    install_archive(published_zip, game, old_manifest);
    write_file(dir / "app" / "outside.exe", "not the game");
    entry_named(entries, "Quarnvale/Quarnvale.exe").data = "client 2";
    Json new_manifest = publish(entries, "2.0");
    serve_published();
    republish_index(new_manifest, index_edited(published_index, c.edit));

    update(new_manifest);

    EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
    EXPECT_GE(server->bytes_sent(), static_cast<std::int64_t>(fs::file_size(published_zip)));
    EXPECT_EQ(read_file(dir / "app" / "outside.exe"), "not the game");
  }
}

// The base build installed, and a build whose only change is a new pack published and served; returns
// that pack's bytes.
std::string install_base_and_serve_a_new_pack(DeltaUpdate& t, Json& new_manifest) {
  std::vector<ZipEntry> entries = base_build();
  install_archive(t.published_zip, t.game, t.publish(entries, "1.0"));
  std::string new_pack = random_bytes(300000, 77);
  entry_named(entries, "Quarnvale/Content/Paks/pak1.pak").data = new_pack;
  new_manifest = t.publish(entries, "2.0");
  t.serve_published();
  return new_pack;
}

TEST_F(DeltaUpdate, APartIsUsedOnlyOnceItsBytesProveIt) {
  Json new_manifest;
  const std::string new_pack = install_base_and_serve_a_new_pack(*this, new_manifest);
  // Named as the new pack's part and of its size, but other bytes.
  Sha256 digest;
  digest.update(new_pack);
  write_file(dir / "app" / "qvl-dl-Game" / "parts" / digest.hex_digest(), random_bytes(300000, 78));

  update(new_manifest);

  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  EXPECT_EQ(server->bytes_sent(), fetched_bytes_for({"Content/Paks/pak1.pak"}));
}

TEST_F(DeltaUpdate, NothingOutsideGameIsLinkedInOrRemoved) {
  if (!testing_support::symlinks_work(testing_support::TempDir().path()))
    GTEST_SKIP() << "no symbolic links in this build";
  Json new_manifest;
  const std::string new_pack = install_base_and_serve_a_new_pack(*this, new_manifest);
  // The parts folder is a link to a folder of someone else's, which holds a file named after the
  // new pack's digest, with its very bytes, and one named after an installed file's.
  const fs::path outside = dir / "outside";
  Sha256 digest;
  digest.update(new_pack);
  write_file(outside / digest.hex_digest(), new_pack);
  write_file(outside / read_install_record(game)->files.front().sha256, "someone else's");
  fs::create_directories(dir / "app" / "qvl-dl-Game");
  fs::create_directory_symlink(outside, dir / "app" / "qvl-dl-Game" / "parts");
  const auto before = everything_below(outside);

  update(new_manifest);

  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  EXPECT_EQ(everything_below(outside), before);
  EXPECT_EQ(fs::hard_link_count(outside / digest.hex_digest()), 1u);
}

TEST_F(DeltaUpdate, ThePlayersFilesStayAndFilesOfEqualContentStaySeparate) {
  std::vector<ZipEntry> entries = base_build();
  entries.push_back({"Quarnvale/Config/a.ini", "defaults"});
  entries.push_back({"Quarnvale/Config/b.ini", "defaults"});
  entries.push_back({"Quarnvale/Config/empty1", ""});
  entries.push_back({"Quarnvale/Config/empty2", ""});
  install_archive(published_zip, game, publish(entries, "1.0"));
  // What the game and the player wrote into Game.
  write_file(game / "Saved" / "Logs" / "Quarnvale.log", "log");
  write_file(game / "Config" / "player.ini", "mine");
  const auto expect_the_build_and_the_players_files = [&](const Json& manifest) {
    EXPECT_EQ(read_file(game / "Saved" / "Logs" / "Quarnvale.log"), "log");
    EXPECT_EQ(read_file(game / "Config" / "player.ini"), "mine");
    Snapshot build = game_snapshot(game);
    for (const char* players : {"Saved", "Saved/Logs", "Saved/Logs/Quarnvale.log", "Config/player.ini"}) {
      build.erase(players);
    }
    EXPECT_EQ(build, full_install_of(manifest));
    // Each its own file, whatever it shares with the previous build kept beside Game.
    const std::vector<std::string> equal = {"a.ini", "b.ini", "c.ini", "empty1", "empty2"};
    for (std::size_t i = 0; i < equal.size(); ++i) {
      for (std::size_t j = i + 1; j < equal.size(); ++j) {
        EXPECT_FALSE(fs::equivalent(game / "Config" / equal[i], game / "Config" / equal[j])) << equal[i] << equal[j];
      }
    }
  };

  entry_named(entries, "Quarnvale/Quarnvale.exe").data = "client 2";
  entries.push_back({"Quarnvale/Config/c.ini", "defaults"});
  const Json by_index = publish(entries, "2.0");
  serve_published();
  update(by_index);
  EXPECT_LT(server->bytes_sent(), static_cast<std::int64_t>(fs::file_size(published_zip)) / 2);
  expect_the_build_and_the_players_files(by_index);

  entry_named(entries, "Quarnvale/Quarnvale.exe").data = "client 3";
  const Json whole = publish(entries, "3.0");
  install_archive(published_zip, game, whole);
  expect_the_build_and_the_players_files(whole);
}

// Parts that an interrupted repair fetched for damaged files are kept: Game does not hold them,
// whatever its record says. And the parts folder is never walked through a link.
TEST_F(DeltaUpdate, PartsGoOnlyWhenGameReallyHoldsTheirContent) {
  if (!testing_support::symlinks_work(testing_support::TempDir().path()))
    GTEST_SKIP() << "no symbolic links in this build";
  const Json manifest = publish(base_build(), "1.0");
  install_archive(published_zip, game, manifest);
  const auto record = read_install_record(game);
  ASSERT_TRUE(record);
  const RecordedFile& damaged = record->files.front();
  const std::string content = read_file(game / damaged.path);
  write_file(game / damaged.path, std::string(content.size(), 'x'));
  const fs::path parts = dir / "app" / "qvl-dl-Game" / "parts";
  write_file(parts / damaged.sha256, content);

  recover_interrupted_install(game);
  EXPECT_EQ(read_file(parts / damaged.sha256), content);

  fs::remove_all(parts);
  const fs::path outside = dir / "outside";
  write_file(outside / record->files.back().sha256, "not the launcher's");
  fs::create_directories(parts.parent_path());
  fs::create_directory_symlink(outside, parts);
  recover_interrupted_install(game);
  EXPECT_EQ(read_file(outside / record->files.back().sha256), "not the launcher's");
}

// A folder of Game replaced by a link to an outside folder is no source for the new build: its
// files are fetched, and nothing outside is linked in or changed.
TEST_F(DeltaUpdate, FilesReachedThroughALinkAreFetchedNotLinked) {
  if (!testing_support::symlinks_work(testing_support::TempDir().path()))
    GTEST_SKIP() << "no symbolic links in this build";
  std::vector<ZipEntry> entries = base_build();
  const Json old_manifest = publish(entries, "1.0");
  install_archive(published_zip, game, old_manifest);
  const fs::path outside = dir / "outside";
  fs::rename(game / "Data", outside);
  fs::create_directory_symlink(outside, game / "Data");
  const Snapshot outside_before = game_snapshot(outside);
  entry_named(entries, "Quarnvale/Quarnvale.exe").data = "client 2";
  const Json new_manifest = publish(entries, "2.0");
  serve_published();

  update(new_manifest);

  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  EXPECT_FALSE(fs::equivalent(game / "Data" / "file1.txt", outside / "file1.txt"));
  EXPECT_EQ(game_snapshot(outside), outside_before);
  std::vector<std::string> data_files;
  for (int file = 0; file < 40; ++file) data_files.push_back("Data/file" + std::to_string(file) + ".txt");
  data_files.push_back("Quarnvale.exe");
  EXPECT_EQ(server->bytes_sent(), fetched_bytes_for(data_files));
}

// Without a readable record of its files, the install's files are hashed at the index's paths and
// only what differs is fetched.
TEST_F(DeltaUpdate, WithoutARecordTheFilesAtTheIndexsPathsAreHashed) {
  const std::vector<std::pair<const char*, std::string>> records = {{"missing", ""},
                                                                    {"damaged", "{\"format\": 1, \"files\": [{"}};
  for (const auto& [what, text] : records) {
    SCOPED_TRACE(what);
    fs::remove_all(dir / "app");
    std::vector<ZipEntry> entries = base_build();
    const Json old_manifest = publish(entries, "1.0");
    install_archive(published_zip, game, old_manifest);
    fs::remove(game / INSTALL_RECORD_FILE);
    if (!text.empty()) write_file(game / INSTALL_RECORD_FILE, text);
    write_file(game / "Data" / "file2.txt", "damaged");
    entry_named(entries, "Quarnvale/Quarnvale.exe").data = "client 2";
    const Json new_manifest = publish(entries, "2.0");
    serve_published();

    update(new_manifest);

    EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
    EXPECT_EQ(server->bytes_sent(), fetched_bytes_for({"Quarnvale.exe", "Data/file2.txt"}));
    EXPECT_TRUE(read_install_record(game));
  }
}

// A build of many small files, whose index is cut into several parts.
std::vector<ZipEntry> many_files_build() {
  std::vector<ZipEntry> entries = {{"Quarnvale/", "", ZipEntry::Kind::folder},
                                   {"Quarnvale/Quarnvale.exe", "client 1", ZipEntry::Kind::file, 0755}};
  for (int file = 0; file < 800; ++file) {
    entries.push_back({"Quarnvale/Data/file" + std::to_string(1000 + file) + ".txt", "text " + std::to_string(file)});
  }
  return entries;
}

// The bytes of the parts of `head` whose digests `kept` does not list.
std::int64_t bytes_of_parts_not_in(const std::string& head, const std::string& kept) {
  std::set<std::string> known;
  for (const IndexPart& part : head_from_json(kept, 1 << 30).parts) known.insert(part.sha256);
  std::int64_t bytes = 0;
  for (const IndexPart& part : head_from_json(head, 1 << 30).parts)
    bytes += known.contains(part.sha256) ? 0 : part.length;
  return bytes;
}

class UpdateByIndexParts : public DeltaUpdate {
 public:
  // Game holds 2.0, updated from 1.0 by the index, which keeps 2.0's index parts; 3.0 changes one
  // file far from the first one, and its size, which moves every entry after it in the archive.
  void SetUp() override {
    std::vector<ZipEntry> entries = many_files_build();
    install_archive(published_zip, game, publish_with_head(entries, "1.0"));
    entry_named(entries, "Quarnvale/Data/file1100.txt").data = "TEXT 100";
    const Json second = publish_with_head(entries, "2.0");
    serve_published();
    update(second);
    kept_head = published_head;
    entry_named(entries, "Quarnvale/Data/file1300.txt").data = "a longer text than before";
    new_manifest = publish_with_head(entries, "3.0");
    serve_published();
  }

  // Serves `head` as the new build's head, named by the manifest with its own digest, as a host
  // that lies in the head itself would.
  void serve_head(const IndexHead& head) {
    const std::string text = head_to_text(head);
    Sha256 digest;
    digest.update(text);
    new_manifest["index_head_sha256"] = digest.hex_digest();
    server->publish_index_head(text, published_parts);
  }

  // Sets aside Game at 2.0 with 2.0's kept index, and the published 3.0, for each case of a table.
  void set_aside_starting_point() {
    fs::copy(game, dir / "game-2.0", COPY);
    fs::copy(kept_index_folder(install_site(game)), dir / "kept-2.0", COPY);
    start = {new_manifest, published_index, published_head, published_parts, published_zip};
  }

  // Puts back what set_aside_starting_point set aside, served afresh, with no fallback told yet.
  void back_to_starting_point() {
    const fs::path kept = kept_index_folder(install_site(game));
    fs::remove_all(game);
    fs::remove_all(kept);
    fs::copy(dir / "game-2.0", game, COPY);
    fs::copy(dir / "kept-2.0", kept, COPY);
    new_manifest = start.manifest;
    published_index = start.index;
    published_head = start.head;
    published_parts = start.parts;
    published_zip = start.zip;
    fallbacks.clear();
    serve_published();
  }

  static constexpr auto COPY = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
  std::string kept_head;
  Json new_manifest;
  struct {
    Json manifest;
    std::string index;
    std::string head;
    std::string parts;
    fs::path zip;
  } start;
};

TEST_F(UpdateByIndexParts, TheUpdateOfAChangedBuildFetchesOnlyTheIndexPartsItLacks) {
  ASSERT_TRUE(fs::exists(kept_index_folder(install_site(game)) / "index.parts"));
  const std::int64_t expected = bytes_of_parts_not_in(published_head, kept_head);
  ASSERT_GT(head_from_json(published_head, 1 << 30).parts.size(), 3u);

  update(new_manifest);

  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  EXPECT_EQ(server->index_head_requests(), 1);
  EXPECT_EQ(server->index_requests(), 0);
  EXPECT_EQ(server->parts_requests(), 1);  // the one changed part
  EXPECT_EQ(server->parts_bytes_sent(), expected);
  EXPECT_LT(expected, static_cast<std::int64_t>(published_index.size()) / 3);
  EXPECT_EQ(server->bytes_sent(), fetched_bytes_for({"Data/file1300.txt"}));
}

// The kept copy is checked part by part: a part whose bytes changed on disk is fetched again.
TEST_F(UpdateByIndexParts, ADamagedKeptPartIsFetchedAgain) {
  const fs::path kept = kept_index_folder(install_site(game)) / "index.parts";
  std::string text = read_file(kept);
  text[text.size() / 10] ^= 1;
  write_file(kept, text);

  update(new_manifest);

  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  EXPECT_EQ(server->index_requests(), 0);
  EXPECT_EQ(server->parts_requests(), 2);  // the changed part and the damaged one, apart
  EXPECT_GT(server->parts_bytes_sent(), bytes_of_parts_not_in(published_head, kept_head));
  EXPECT_LT(server->parts_bytes_sent(), static_cast<std::int64_t>(published_parts.size()) / 2);
}

// A head that is missing, not the manifest's, or lies about the index's parts, and a host that
// answers ranges with the whole parts file or names other bytes than it sends: the update takes the
// whole index, as from a host without heads (the whole parts file serves as well), and fetches only
// the changed file.
TEST_F(UpdateByIndexParts, AHeadThatCannotBeTrustedEndsInTheWholeIndex) {
  const struct {
    const char* what;
    std::function<void(UpdateByIndexParts&)> spoil;
    std::string reason;        // why the update says it downloads the whole index ("" when it says nothing)
    bool parts_serve = false;  // the parts the host sent make the index: it is not fetched whole
  } cases[] = {
      {"the host has no head", [](UpdateByIndexParts& t) { t.server->publish_index_head("", ""); },
       "The host's index head could not be downloaded. The server answered HTTP 404."},
      {"the head is not the manifest's",
       [](UpdateByIndexParts& t) { t.server->publish_index_head(t.published_head + " ", t.published_parts); },
       "The host's index head did not match its manifest."},
      {"the manifest names a head in another folder",
       [](UpdateByIndexParts& t) { t.new_manifest["index_head_filename"] = "../build.index.head.json"; },
       "The host's manifest names an index head that cannot be used."},
      {"the head gives a part another digest",
       [](UpdateByIndexParts& t) {
         IndexHead head = head_from_json(t.published_head, 1 << 30);
         head.parts.back().sha256 = std::string(64, 'a');
         t.serve_head(head);
       },
       "A part of the host's file index did not match its head."},
      {"a part's base is not its own",
       [](UpdateByIndexParts& t) {
         IndexHead head = head_from_json(t.published_head, 1 << 30);
         head.parts.back().base += 1;
         t.serve_head(head);
       },
       "The parts of the host's file index did not make the index its manifest names."},
      {"the head's parts are another index's",
       [](UpdateByIndexParts& t) {
         IndexHead head = head_from_json(t.kept_head, 1 << 30);
         t.serve_head(head);
       },
       "The parts of the host's file index did not make the index its manifest names."},
      {"the host answers a range with the whole parts file",
       [](UpdateByIndexParts& t) { t.server->ignore_parts_ranges(); }, "", true},
      {"the host's Content-Range names other bytes than the part it sends",
       [](UpdateByIndexParts& t) { t.server->misname_parts_ranges(); },
       "The parts of the host's file index could not be downloaded. The server did not send the part of the file "
       "asked for."},
  };
  // Game back at 2.0 with 2.0's kept index for each case.
  set_aside_starting_point();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    back_to_starting_point();
    c.spoil(*this);

    update(new_manifest);

    EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
    EXPECT_EQ(read_local_version(game)["version"], "3.0");
    EXPECT_EQ(server->index_requests() > 0, !c.parts_serve);
    EXPECT_EQ(fallbacks, c.reason.empty()
                             ? std::vector<std::string>{}
                             : std::vector<std::string>{c.reason + " Downloading the whole file index instead."});
    if (server->index_requests() > 0) {
      EXPECT_GE(server->index_bytes_sent(), static_cast<std::int64_t>(published_index.size()));
    }
    EXPECT_EQ(server->bytes_sent(), fetched_bytes_for({"Data/file1300.txt"}));
  }
}

// Names in `manifest` the delta `delta` for the index `from_text`, with its digest and size, as the
// publisher does, and serves it beside the index.
void publish_delta(ArchiveServer& server, Json& manifest, const std::string& from_text, const std::string& delta,
                   std::int64_t stated_size = -1) {
  const std::string name = "build.index.delta-" + sha256_text(from_text) + ".json";
  manifest["index_deltas"] =
      Json::array({{{"from", sha256_text(from_text)},
                    {"filename", name},
                    {"sha256", sha256_text(delta)},
                    {"size", stated_size < 0 ? static_cast<std::int64_t>(delta.size()) : stated_size}}});
  server.publish_beside_index(name, delta);
}

class UpdateByIndexDelta : public UpdateByIndexParts {
 public:
  void SetUp() override {
    UpdateByIndexParts::SetUp();
    kept_index = *kept_index_text(install_site(game));
    delta = make_index_delta(kept_index, published_index);
    publish_delta(*server, new_manifest, kept_index, delta);
  }

  std::string kept_index;  // 2.0's, which Game holds
  std::string delta;       // from 2.0's index to 3.0's
};

TEST_F(UpdateByIndexDelta, TheLauncherHoldingTheIndexADeltaAppliesToFetchesOnlyThatDelta) {
  update(new_manifest);

  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  EXPECT_EQ(fallbacks, std::vector<std::string>{});
  EXPECT_EQ(server->index_requests() + server->index_head_requests() + server->parts_requests(), 0);
  EXPECT_EQ(server->beside_index_requests(), 1);
  EXPECT_EQ(server->beside_index_bytes_sent(), static_cast<std::int64_t>(delta.size()));
  EXPECT_LT(delta.size(), published_parts.size() / 20);
  EXPECT_EQ(server->bytes_sent(), fetched_bytes_for({"Data/file1300.txt"}));
  // The index made is kept, for the delta of the build after.
  EXPECT_EQ(kept_index_text(install_site(game)), published_index);
}

// A host that publishes the installed build again: its index is the one kept, and costs no byte.
TEST_F(UpdateByIndexDelta, TheIndexOfTheInstalledBuildIsNotFetchedAgain) {
  // Only the version record differs: Game is taken as it is.
  std::vector<ZipEntry> entries = many_files_build();
  entry_named(entries, "Quarnvale/Data/file1100.txt").data = "TEXT 100";
  const Json second = publish_with_head(entries, "2.0-again");
  serve_published();

  update(second);

  EXPECT_EQ(game_snapshot(game), full_install_of(second));
  EXPECT_EQ(server->index_requests() + server->index_head_requests() + server->parts_requests() +
                server->beside_index_requests(),
            0);
  EXPECT_EQ(server->bytes_sent(), 0);
}

// A delta that cannot be trusted: the update takes the index by its parts, Game ends exactly as a
// whole install of the new build leaves it, and the reason is told.
TEST_F(UpdateByIndexDelta, ADeltaThatCannotBeTrustedEndsInTheParts) {
  const std::string good_delta = delta;
  set_aside_starting_point();
  // 1.0's index, which the update from 1.0 to 2.0 started from.
  publish_with_head(many_files_build(), "1.0");
  const std::string first_index = published_index;
  const struct {
    const char* what;
    std::function<void(UpdateByIndexDelta&)> spoil;
    std::string reason;  // the start of why the update takes the parts
  } cases[] = {
      {"a delta for another index",
       [&](UpdateByIndexDelta& t) {
         publish_delta(*t.server, t.new_manifest, t.kept_index, make_index_delta(first_index, t.published_index));
       },
       "The host's index delta is unusable: it is for another index."},
      {"a lying delta, whose rows do not join",
       [&](UpdateByIndexDelta& t) {
         Json lying = decode_json_body(good_delta);
         lying["steps"].erase(lying["steps"].size() - 1);
         publish_delta(*t.server, t.new_manifest, t.kept_index, dump_file_form(lying));
       },
       "The host's index delta is unusable: its steps leave rows of the index it applies to unread."},
      {"a delta whose join is not the manifest's index",
       [&](UpdateByIndexDelta& t) {
         publish_delta(*t.server, t.new_manifest, t.kept_index, make_index_delta(t.kept_index, t.kept_index));
       },
       "The host's index delta did not make the index its manifest names."},
      {"a delta larger than the manifest states",
       [&](UpdateByIndexDelta& t) {
         publish_delta(*t.server, t.new_manifest, t.kept_index, good_delta,
                       static_cast<std::int64_t>(good_delta.size()) - 1);
       },
       "The host's index delta could not be downloaded."},
      {"a delta larger than any the launcher takes",
       [&](UpdateByIndexDelta& t) {
         publish_delta(*t.server, t.new_manifest, t.kept_index, good_delta, MAX_INDEX_DELTA_BYTES + 1);
       },
       "The host's manifest names an index delta that cannot be used."},
      {"a malformed delta",
       [&](UpdateByIndexDelta& t) {
         publish_delta(*t.server, t.new_manifest, t.kept_index, good_delta.substr(0, good_delta.size() / 2));
       },
       "The host's index delta is unusable: "},
      {"a delta that is not the manifest's",
       [&](UpdateByIndexDelta& t) {
         publish_delta(*t.server, t.new_manifest, t.kept_index, good_delta);
         std::string other = good_delta;
         other.back() = ' ';  // of the stated size, but not its bytes
         t.server->publish_beside_index(t.new_manifest["index_deltas"][0]["filename"], other);
       },
       "The host's index delta did not match its manifest."},
      {"a missing delta",
       [&](UpdateByIndexDelta& t) {
         t.server->publish_beside_index(t.new_manifest["index_deltas"][0]["filename"], "");
       },
       "The host's index delta could not be downloaded. The server answered HTTP 404."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    back_to_starting_point();
    publish_delta(*server, new_manifest, kept_index, good_delta);
    c.spoil(*this);

    update(new_manifest);

    EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
    EXPECT_EQ(read_local_version(game)["version"], "3.0");
    ASSERT_EQ(fallbacks.size(), 1u);
    EXPECT_TRUE(fallbacks[0].starts_with(c.reason)) << fallbacks[0];
    EXPECT_TRUE(fallbacks[0].ends_with(" Downloading the file index by its parts instead.")) << fallbacks[0];
    EXPECT_EQ(server->index_requests(), 0);
    EXPECT_EQ(server->parts_requests(), 1);
    EXPECT_EQ(server->bytes_sent(), fetched_bytes_for({"Data/file1300.txt"}));
  }
}

// A host without heads, on a plain static server: the whole index comes as its gzipped copy, which
// the manifest names with its size, and the update after that takes its delta.
TEST_F(DeltaUpdate, AHostWithoutHeadsServesTheGzippedIndexThenTheDelta) {
  std::vector<ZipEntry> entries = many_files_build();
  const auto publish_gzipped = [&](const std::string& version) {
    Json manifest = publish(entries, version);
    published_index = index_to_text(index_archive(published_zip));
    manifest["index_sha256"] = sha256_text(published_index);
    manifest["index_gzip_filename"] = "build.index.json.gz";
    manifest["index_gzip_size"] = ArchiveServer::gzip(published_index).size();
    serve_published();
    server->publish_beside_index("build.index.json.gz", ArchiveServer::gzip(published_index));
    return manifest;
  };
  install_archive(published_zip, game, publish(entries, "1.0"));
  entry_named(entries, "Quarnvale/Data/file1100.txt").data = "TEXT 100";
  const Json second = publish_gzipped("2.0");

  update(second);

  EXPECT_EQ(game_snapshot(game), full_install_of(second));
  EXPECT_EQ(server->index_requests(), 0);
  EXPECT_EQ(server->beside_index_requests(), 1);
  EXPECT_EQ(server->beside_index_bytes_sent(), second["index_gzip_size"].get<std::int64_t>());
  const std::string second_index = published_index;
  entry_named(entries, "Quarnvale/Data/file1300.txt").data = "a longer text than before";
  Json third = publish_gzipped("3.0");
  const std::string delta = make_index_delta(second_index, published_index);
  publish_delta(*server, third, second_index, delta);

  update(third);

  EXPECT_EQ(game_snapshot(game), full_install_of(third));
  EXPECT_EQ(server->index_requests(), 0);
  EXPECT_EQ(server->beside_index_requests(), 1);
  EXPECT_EQ(server->beside_index_bytes_sent(), static_cast<std::int64_t>(delta.size()));
  EXPECT_EQ(fallbacks, std::vector<std::string>{});
}

// A whole install keeps the index of the build it put in place, so the first update after it
// fetches only the index's changed parts too.
TEST_F(DeltaUpdate, AWholeInstallKeepsItsIndexForTheNextUpdate) {
  std::vector<ZipEntry> entries = many_files_build();
  const Json first = publish_with_head(entries, "1.0");
  serve_published();
  update(first);  // nothing installed yet: the whole archive, then the index and its head
  EXPECT_EQ(server->index_head_requests(), 1);
  EXPECT_EQ(server->index_requests(), 1);
  const std::string first_head = published_head;
  entry_named(entries, "Quarnvale/Data/file1300.txt").data = "a longer text than before";
  const Json second = publish_with_head(entries, "2.0");
  serve_published();

  update(second);

  EXPECT_EQ(game_snapshot(game), full_install_of(second));
  EXPECT_EQ(server->index_requests(), 0);
  EXPECT_EQ(server->parts_bytes_sent(), bytes_of_parts_not_in(published_head, first_head));
  EXPECT_LT(server->parts_bytes_sent(), static_cast<std::int64_t>(published_index.size()) / 3);
  EXPECT_EQ(server->bytes_sent(), fetched_bytes_for({"Data/file1300.txt"}));
}

// A name the archive stores in CP437 (no UTF-8 flag) names its row as text: the row matches its
// entry's local header, and the update of such a build goes entry by entry.
TEST_F(DeltaUpdate, ARowMatchesItsEntryWhateverCharacterSetItsNameIsStoredIn) {
  const auto publish_raw = [&](const std::string& text, const std::string& version) {
    published_zip = dir / ("raw-" + version + ".zip");
    write_file(published_zip, testing_support::raw_zip({{"Quarnvale.exe", "client"},
                                                        {"b\x81"
                                                         "cher/\x8e.txt",
                                                         text},
                                                        {"big.pak", random_bytes(300000, 3)}}));
    published_index = index_to_text(index_archive(published_zip));
    Json manifest = {{"filename", "build.zip"},
                     {"version", version},
                     {"sha256", sha256_file(published_zip)},
                     {"size_bytes", fs::file_size(published_zip)},
                     {"index_filename", "build.index.json"},
                     {"index_sha256", sha256_text(published_index)}};
    return manifest;
  };
  install_archive(published_zip, game, publish_raw("old text", "1.0"));
  const Json new_manifest = publish_raw("new text", "2.0");
  serve_published();
  update(new_manifest);
  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  EXPECT_TRUE(fs::exists(game / fs::path(u8"bücher/Ä.txt")));
  EXPECT_LT(server->bytes_sent(), static_cast<std::int64_t>(fs::file_size(published_zip)) / 2);
}

}  // namespace
}  // namespace qv
