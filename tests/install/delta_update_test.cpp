// Updates that fetch only the changed entries of a build, against an archive server that counts
// what it sends: Game must end byte for byte as a full install of the new build leaves it, and
// whatever goes wrong must end in the full download, never in a mixed Game.
#include "install/delta_update.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "core/atomic_file.h"
#include "install/digest.h"
#include "install/entry_fetch.h"
#include "install/file_index.h"
#include "install/index_writer.h"
#include "install/install.h"
#include "install/install_record.h"
#include "install/manifest.h"
#include "net/request_failure.h"
#include "support/archive_server.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveServer;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::ZipEntry;

// Each path in Game with its content's digest, "folder", or "link -> target", and "+x" for an
// executable file; the record of installed files, which notes times, left out.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path& folder) {
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto name = fs::relative(entry.path(), folder).generic_string();
    if (name == INSTALL_RECORD_FILE) continue;
    if (entry.is_symlink()) {
      files[name] = "link -> " + fs::read_symlink(entry.path()).generic_string();
    } else if (entry.is_directory()) {
      files[name] = "folder";
    } else {
      const bool executable = (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
      files[name] = sha256_file(entry.path()) + (executable ? " +x" : "");
    }
  }
  return files;
}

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
  Json publish(const std::vector<ZipEntry>& entries, const std::string& version) {
    const fs::path zip = dir / ("build-" + version + ".zip");
    testing_support::write_zip(zip, entries);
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

  void serve_published() {
    server = std::make_unique<ArchiveServer>(read_file(published_zip));
    server->publish_index(published_index);
  }

  // What a full install of the published build leaves in a Game of its own.
  Snapshot full_install_of(const Json& manifest) {
    const fs::path game = dir / "reference" / "Game";
    fs::remove_all(game);
    install_client_from_zip(published_zip, game, manifest, {}, {});
    return snapshot(game);
  }

  fs::path update(const Json& manifest) {
    return install_build(
        {.manifest = manifest,
         .archive_url = server->url(),
         .index_url = server->index_url(),
         .game_dir = game,
         .on_change_bytes = [this](std::int64_t received,
                                   std::int64_t total) { change_reports.emplace_back(received, total); },
         .find_elsewhere = [] { return std::string(); }});
  }

  // The bytes an update fetches for these entries of the published index: their runs, gaps included.
  std::int64_t fetched_bytes_for(const std::vector<std::string>& paths) {
    const auto index = index_from_json(decode_json_body(published_index), fs::file_size(published_zip));
    std::vector<const IndexEntry*> wanted;
    for (const auto& entry : index) {
      if (std::find(paths.begin(), paths.end(), entry.path) != paths.end()) wanted.push_back(&entry);
    }
    std::int64_t total = 0;
    for (const FetchRun& run : plan_fetch_runs(wanted)) total += run.end - run.first;
    return total;
  }

  TempDir dir;
  fs::path game = dir / "app" / "Game";
  fs::path published_zip;
  std::string published_index;
  std::unique_ptr<ArchiveServer> server;
  std::vector<std::pair<std::int64_t, std::int64_t>> change_reports;
};

TEST_F(DeltaUpdate, FetchesOnlyChangedAndAddedEntriesAndEndsAsAFullInstall) {
  std::vector<ZipEntry> old_entries = base_build();
  const Json old_manifest = publish(old_entries, "1.0");
  install_client_from_zip(published_zip, game, old_manifest, {}, {});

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
  EXPECT_EQ(snapshot(game), full_install_of(new_manifest));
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
  install_client_from_zip(published_zip, game, old_manifest, {}, {});
  // The files' times no longer match the record: they are hashed, not fetched.
  fs::last_write_time(game / "Data" / "file1.txt", fs::file_time_type::clock::now());
  const Json new_manifest = publish(base_build(), "1.1");
  serve_published();

  update(new_manifest);

  EXPECT_EQ(server->bytes_sent(), 0);
  EXPECT_EQ(server->requests(), 0);
  EXPECT_EQ(snapshot(game), full_install_of(new_manifest));
  EXPECT_EQ(read_local_version(game)["version"], "1.1");
}

TEST_F(DeltaUpdate, WhateverCannotBeTrustedEndsInTheFullDownload) {
  struct Case {
    const char* what;
    std::function<void(DeltaUpdate&, Json& manifest)> spoil;
  };
  const std::vector<Case> cases = {
      {"a server that ignores Range", [](DeltaUpdate& t, Json&) { t.server->ignore_ranges(); }},
      {"a server that sends more than the range asked for", [](DeltaUpdate& t, Json&) { t.server->overrun_ranges(); }},
      {"an index that does not match the manifest's digest",
       [](DeltaUpdate& t, Json&) { t.server->publish_index(t.published_index + " "); }},
      {"an index that lies about an entry's content",
       [](DeltaUpdate& t, Json& manifest) {
         Json index = decode_json_body(t.published_index);
         for (Json& row : index["entries"]) {
           if (row["path"] == "Quarnvale.exe") row["sha256"] = std::string(64, 'a');
         }
         const std::string lying = dump_file_form(index);
         Sha256 digest;
         digest.update(lying);
         manifest["index_sha256"] = digest.hex_digest();
         t.server->publish_index(lying);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "app");
    std::vector<ZipEntry> entries = base_build();
    const Json old_manifest = publish(entries, "1.0");
    install_client_from_zip(published_zip, game, old_manifest, {}, {});
    entry_named(entries, "Quarnvale/Quarnvale.exe").data = "client 2";
    Json new_manifest = publish(entries, "2.0");
    serve_published();
    c.spoil(*this, new_manifest);

    update(new_manifest);

    EXPECT_EQ(snapshot(game), full_install_of(new_manifest));
    // The whole archive came, besides whatever the refused attempt received before it stopped.
    EXPECT_GE(server->bytes_sent(), static_cast<std::int64_t>(fs::file_size(published_zip)));
  }
}

TEST_F(DeltaUpdate, ACutOffUpdateGoesOnWithoutFetchingAgainWhatItChecked) {
  std::vector<ZipEntry> entries = base_build();
  const Json old_manifest = publish(entries, "1.0");
  install_client_from_zip(published_zip, game, old_manifest, {}, {});
  const Snapshot old_build = snapshot(game);
  // Two changed neighbours, fetched by one request.
  entry_named(entries, "Quarnvale/Content/Paks/pak0.pak").data = random_bytes(300000, 50);
  entry_named(entries, "Quarnvale/Content/Paks/pak1.pak").data = random_bytes(300000, 51);
  const Json new_manifest = publish(entries, "2.0");
  serve_published();
  const std::int64_t both = fetched_bytes_for({"Content/Paks/pak0.pak", "Content/Paks/pak1.pak"});
  const std::int64_t second = fetched_bytes_for({"Content/Paks/pak1.pak"});
  ASSERT_EQ(server->requests(), 0);

  // The answer ends half way through the second pack.
  server->cut_next_answer_after(both - second / 2);
  EXPECT_THROW(update(new_manifest), RequestFailure);
  EXPECT_EQ(snapshot(game), old_build);

  const std::int64_t sent_before = server->bytes_sent();
  update(new_manifest);
  EXPECT_EQ(server->bytes_sent() - sent_before, second);
  EXPECT_EQ(snapshot(game), full_install_of(new_manifest));
  EXPECT_FALSE(fs::exists(dir / "app" / "qvl-dl-Game"));
}

TEST_F(DeltaUpdate, PartsOfTheBuildInPlaceGoAtTheNextStart) {
  const Json manifest = publish(base_build(), "1.0");
  install_client_from_zip(published_zip, game, manifest, {}, {});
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

// The published index with `edit` applied to its rows, served in its place, and the manifest's digest
// made to match it, as a hostile host would publish it.
void publish_edited_index(DeltaUpdate& t, Json& manifest, const std::function<void(Json& rows)>& edit) {
  Json index = decode_json_body(t.published_index);
  edit(index["entries"]);
  const std::string text = dump_file_form(index);
  Sha256 digest;
  digest.update(text);
  manifest["index_sha256"] = digest.hex_digest();
  t.server->publish_index(text);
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
    install_client_from_zip(published_zip, game, old_manifest, {}, {});
    write_file(dir / "app" / "outside.exe", "not the game");
    entry_named(entries, "Quarnvale/Quarnvale.exe").data = "client 2";
    Json new_manifest = publish(entries, "2.0");
    serve_published();
    publish_edited_index(*this, new_manifest, c.edit);

    update(new_manifest);

    EXPECT_EQ(snapshot(game), full_install_of(new_manifest));
    EXPECT_GE(server->bytes_sent(), static_cast<std::int64_t>(fs::file_size(published_zip)));
    EXPECT_EQ(read_file(dir / "app" / "outside.exe"), "not the game");
  }
}

TEST_F(DeltaUpdate, APartIsUsedOnlyOnceItsBytesProveIt) {
  std::vector<ZipEntry> entries = base_build();
  const Json old_manifest = publish(entries, "1.0");
  install_client_from_zip(published_zip, game, old_manifest, {}, {});
  const std::string new_pack = random_bytes(300000, 77);
  entry_named(entries, "Quarnvale/Content/Paks/pak1.pak").data = new_pack;
  const Json new_manifest = publish(entries, "2.0");
  serve_published();
  // Named as the new pack's part and of its size, but other bytes.
  Sha256 digest;
  digest.update(new_pack);
  write_file(dir / "app" / "qvl-dl-Game" / "parts" / digest.hex_digest(), random_bytes(300000, 78));

  update(new_manifest);

  EXPECT_EQ(snapshot(game), full_install_of(new_manifest));
  EXPECT_EQ(server->bytes_sent(), fetched_bytes_for({"Content/Paks/pak1.pak"}));
}

TEST_F(DeltaUpdate, NothingOutsideGameIsLinkedInOrRemoved) {
  std::vector<ZipEntry> entries = base_build();
  const Json old_manifest = publish(entries, "1.0");
  install_client_from_zip(published_zip, game, old_manifest, {}, {});
  const std::string new_pack = random_bytes(300000, 77);
  entry_named(entries, "Quarnvale/Content/Paks/pak1.pak").data = new_pack;
  const Json new_manifest = publish(entries, "2.0");
  serve_published();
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

  EXPECT_EQ(snapshot(game), full_install_of(new_manifest));
  EXPECT_EQ(everything_below(outside), before);
  EXPECT_EQ(fs::hard_link_count(outside / digest.hex_digest()), 1u);
}

TEST_F(DeltaUpdate, ThePlayersFilesStayAndFilesOfEqualContentStaySeparate) {
  std::vector<ZipEntry> entries = base_build();
  entries.push_back({"Quarnvale/Config/a.ini", "defaults"});
  entries.push_back({"Quarnvale/Config/b.ini", "defaults"});
  entries.push_back({"Quarnvale/Config/empty1", ""});
  entries.push_back({"Quarnvale/Config/empty2", ""});
  install_client_from_zip(published_zip, game, publish(entries, "1.0"), {}, {});
  // What the game and the player wrote into Game.
  write_file(game / "Saved" / "Logs" / "Quarnvale.log", "log");
  write_file(game / "Config" / "player.ini", "mine");
  const auto expect_the_build_and_the_players_files = [&](const Json& manifest) {
    EXPECT_EQ(read_file(game / "Saved" / "Logs" / "Quarnvale.log"), "log");
    EXPECT_EQ(read_file(game / "Config" / "player.ini"), "mine");
    Snapshot build = snapshot(game);
    for (const char* players : {"Saved", "Saved/Logs", "Saved/Logs/Quarnvale.log", "Config/player.ini"}) {
      build.erase(players);
    }
    EXPECT_EQ(build, full_install_of(manifest));
    for (const char* name : {"a.ini", "b.ini", "c.ini", "empty1", "empty2"}) {
      EXPECT_EQ(fs::hard_link_count(game / "Config" / name), 1u) << name;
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
  install_client_from_zip(published_zip, game, whole, {}, {});
  expect_the_build_and_the_players_files(whole);
}

// Parts that an interrupted repair fetched for damaged files are kept: Game does not hold them,
// whatever its record says. And the parts folder is never walked through a link.
TEST_F(DeltaUpdate, PartsGoOnlyWhenGameReallyHoldsTheirContent) {
  const Json manifest = publish(base_build(), "1.0");
  install_client_from_zip(published_zip, game, manifest, {}, {});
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
  std::vector<ZipEntry> entries = base_build();
  const Json old_manifest = publish(entries, "1.0");
  install_client_from_zip(published_zip, game, old_manifest, {}, {});
  const fs::path outside = dir / "outside";
  fs::rename(game / "Data", outside);
  fs::create_directory_symlink(outside, game / "Data");
  const Snapshot outside_before = snapshot(outside);
  entry_named(entries, "Quarnvale/Quarnvale.exe").data = "client 2";
  const Json new_manifest = publish(entries, "2.0");
  serve_published();

  update(new_manifest);

  EXPECT_EQ(snapshot(game), full_install_of(new_manifest));
  EXPECT_FALSE(fs::equivalent(game / "Data" / "file1.txt", outside / "file1.txt"));
  EXPECT_EQ(snapshot(outside), outside_before);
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
    install_client_from_zip(published_zip, game, old_manifest, {}, {});
    fs::remove(game / INSTALL_RECORD_FILE);
    if (!text.empty()) write_file(game / INSTALL_RECORD_FILE, text);
    write_file(game / "Data" / "file2.txt", "damaged");
    entry_named(entries, "Quarnvale/Quarnvale.exe").data = "client 2";
    const Json new_manifest = publish(entries, "2.0");
    serve_published();

    update(new_manifest);

    EXPECT_EQ(snapshot(game), full_install_of(new_manifest));
    EXPECT_EQ(server->bytes_sent(), fetched_bytes_for({"Quarnvale.exe", "Data/file2.txt"}));
    EXPECT_TRUE(read_install_record(game));
  }
}

}  // namespace
}  // namespace qv
