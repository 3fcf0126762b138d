// Updates inside large files: the publisher's archive cuts them into chunks, and an update fetches
// only the chunks the installed files lack, by range from the archive itself. Every case must end
// with Game exactly as a full install of the new build leaves it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "core/atomic_file.h"
#include "install/archive/entry_unpacker.h"
#include "install/archive/extract.h"
#include "install/digest.h"
#include "install/index/chunk_list.h"
#include "install/index/delta_update.h"
#include "install/index/file_index.h"
#include "install/index/index_writer.h"
#include "install/index/zip_writer.h"
#include "install/install.h"
#include "install/manifest.h"
#include "install/record/install_record.h"
#include "install/site/disk_space.h"
#include "install/site/install_site.h"
#include "support/archive_server.h"
#include "support/child_process.h"
#include "support/failure_of.h"
#include "support/game_snapshot.h"
#include "support/installed_archive.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveServer;
using testing_support::ChildProcess;
using testing_support::game_snapshot;
using testing_support::read_file;
using testing_support::TempDir;

// A build: file paths (under a lone top folder) and their contents.
using Build = std::map<std::string, std::string>;

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Bytes that deflate well but not to nothing: words drawn at random.
std::string wordy_bytes(std::size_t size, unsigned seed) {
  static const char* const WORDS[] = {"mesh ", "texture ", "sound ", "level ", "shader ", "quest ", "actor "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += WORDS[random() % 7] + std::to_string(random() % 1000);
  text.resize(size);
  return text;
}

Build base_build() {
  return {{"Quarnvale.exe", "client 1"},
          {"Paks/stored.pak", random_bytes(2 << 20, 1)},
          {"Paks/deflated.pak", wordy_bytes(2 << 20, 2)},
          {"Paks/other.pak", random_bytes(1 << 20, 3)},
          {"Data/readme.txt", "read me"}};
}

class ChunkedUpdate : public testing::Test {
 public:
  // Writes the build as the publisher does (ZipWriter), with its index, and returns its manifest.
  Json publish(const Build& build, const std::string& version) {
    published_zip = dir / ("build-" + version + ".zip");
    std::map<std::string, WrittenChunks> written;
    {
      ZipWriter zip(published_zip);
      zip.add_folder("Quarnvale", 0755, 1700000000);
      for (const auto& entry : build) {
        const std::string& content = entry.second;  // a named reference: structured bindings are not captured
        const std::string name = "Quarnvale/" + entry.first;
        const auto source = [&content](const std::function<void(std::string_view)>& sink) { sink(content); };
        auto chunks = zip.add_file(name, 0644, 1700000000, static_cast<std::int64_t>(content.size()), source);
        if (!chunks.chunks.empty()) written.emplace(name, std::move(chunks));
      }
      zip.close();
    }
    published_index = index_to_text(index_archive(published_zip, written));
    Sha256 index_digest;
    index_digest.update(published_index);
    return {{"filename", "build.zip"},
            {"version", version},
            {"sha256", sha256_file(published_zip)},
            {"size_bytes", fs::file_size(published_zip)},
            {"exe_relative", "Quarnvale.exe"},
            {"index_filename", "build.index.json"},
            {"index_sha256", index_digest.hex_digest()}};
  }

  void serve_published() {
    server = std::make_unique<ArchiveServer>(read_file(published_zip));
    server->publish_index(published_index);
  }

  std::map<std::string, std::string> full_install_of(const Json& manifest) {
    const fs::path reference = dir / "reference" / "Game";
    fs::remove_all(reference);
    testing_support::install_archive(published_zip, reference, manifest);
    return game_snapshot(reference);
  }

  void update(const Json& manifest, const CancelFlag* cancel = nullptr,
              const std::function<void(const std::string&)>& on_step = {},
              std::optional<std::set<std::string>> found_damaged = std::nullopt,
              const DownloadStatusCallback& on_download = {}) {
    install_build({.manifest = manifest,
                   .archive_url = server->url(),
                   .index_url = server->index_url(),
                   .game_dir = game,
                   .on_download = on_download,
                   .on_step =
                       [&](const std::string& status, double) {
                         if (on_step) on_step(status);
                       },
                   .on_fallback = [this](const std::string& reason) { fallbacks.push_back(reason); },
                   .find_elsewhere = [] { return std::string(); },
                   .cancel = cancel,
                   .found_damaged = std::move(found_damaged)});
  }

  // The index row of `path` in the published index.
  IndexEntry row_of(const std::string& path) {
    for (IndexEntry& entry :
         index_from_json(published_index, static_cast<std::int64_t>(fs::file_size(published_zip)))) {
      if (entry.path == path) return entry;
    }
    throw std::runtime_error("no row " + path);
  }

  TempDir dir;
  fs::path game = dir / "app" / "Game";
  fs::path published_zip;
  std::string published_index;
  std::unique_ptr<ArchiveServer> server;
  std::vector<std::string> fallbacks;  // why an update gave way to a larger fetch, as it told
};

TEST_F(ChunkedUpdate, ThePublisherChunksLargeFilesStoredOrFlushedAndAnyReaderReadsThem) {
  const Json manifest = publish(base_build(), "1.0");
  const IndexEntry stored = row_of("Paks/stored.pak");
  const IndexEntry deflated = row_of("Paks/deflated.pak");
  EXPECT_EQ(stored.method, ZIP_STORED);
  EXPECT_EQ(deflated.method, ZIP_DEFLATED);
  EXPECT_LT(deflated.compressed_size, deflated.size / 2);
  EXPECT_GT(stored.chunks.size(), 8u);
  EXPECT_GT(deflated.chunks.size(), 8u);
  EXPECT_TRUE(row_of("Data/readme.txt").chunks.empty());
  // The index stays a small share of the archive.
  EXPECT_LT(published_index.size() * 500, fs::file_size(published_zip));
  // Every deflated chunk inflates alone to its bytes.
  const std::string archive = read_file(published_zip);
  const std::string content = base_build()["Paks/deflated.pak"];
  std::int64_t packed_at = deflated.data_offset;
  std::int64_t at = 0;
  for (std::size_t i = 0; i < deflated.chunks.size(); ++i) {
    const IndexChunk& chunk = deflated.chunks[i];
    std::string out;
    EntryUnpacker unpacker(
        ZIP_DEFLATED, chunk.packed_length, chunk.length, [&](std::string_view b) { out += b; },
        EntryUnpacker::Framing::chunk);
    unpacker.feed(std::string_view(archive).substr(static_cast<std::size_t>(packed_at),
                                                   static_cast<std::size_t>(chunk.packed_length)));
    unpacker.finish();
    EXPECT_EQ(out, content.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(chunk.length))) << i;
    packed_at += chunk.packed_length;
    at += chunk.length;
  }
  // A full install (libarchive) lays out exactly the build.
  const auto installed = full_install_of(manifest);
  for (const auto& [path, bytes] : base_build()) {
    Sha256 digest;
    digest.update(bytes);
    EXPECT_EQ(installed.at(path), digest.hex_digest()) << path;
  }
}

// An edit of the new build, and the most the update may fetch for it beyond the bytes it adds.
struct EditCase {
  const char* name;
  std::function<void(Build&)> edit;
  std::int64_t inserted;
};

std::vector<EditCase> edit_cases() {
  std::vector<EditCase> cases;
  for (const std::string pak : {"stored", "deflated"}) {
    const std::string path = "Paks/" + pak + ".pak";
    const auto fresh = [pak](std::size_t size, unsigned seed) {
      return pak == "stored" ? random_bytes(size, seed) : wordy_bytes(size, seed);
    };
    cases.push_back(
        {"an asset rewritten in place", [=](Build& b) { b[path].replace(700000, 100000, fresh(100000, 11)); }, 100000});
    cases.push_back(
        {"bytes inserted near the start", [=](Build& b) { b[path].insert(1000, fresh(300000, 12)); }, 300000});
    cases.push_back({"bytes removed", [=](Build& b) { b[path].erase(1 << 20, 70000); }, 0});
    cases.push_back({"a file grown at its end", [=](Build& b) { b[path] += fresh(1024, 13); }, 1024});
    cases.push_back({"a file renamed and changed",
                     [=](Build& b) {
                       std::string content = b[path];
                       b.erase(path);
                       content.replace(300000, 50000, fresh(50000, 14));
                       b["Paks/" + pak + "-v2.pak"] = content;
                     },
                     50000});
  }
  return cases;
}

TEST_F(ChunkedUpdate, FetchesOnlyTheChunksAnEditChangedAndEndsAsAFullInstall) {
  std::size_t i = 0;
  for (const EditCase& c : edit_cases()) {
    SCOPED_TRACE(std::string(c.name) + (i < 5 ? " (stored)" : " (deflated)"));
    ++i;
    fs::remove_all(dir / "app");
    const Json old_manifest = publish(base_build(), "1.0");
    testing_support::install_archive(published_zip, game, old_manifest);
    Build changed = base_build();
    c.edit(changed);
    const Json new_manifest = publish(changed, "2.0");
    serve_published();

    update(new_manifest);
    EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
    EXPECT_EQ(read_local_version(game)["version"], "2.0");
    // The changed chunks, at most a maximum chunk on each side of the edit, compressed or not.
    EXPECT_LE(server->bytes_sent(), c.inserted + 4 * CHUNK_SIZES.max) << server->bytes_sent();
    EXPECT_GT(server->bytes_sent(), 0);
    EXPECT_FALSE(fs::exists(install_site(game).download_dir / "parts" / "chunks"));
  }
}

// A chunk whose fetched bytes are not what the index says is never put into a file: that file is
// fetched again whole, not the whole archive (the pack is a fifth of the archive), and Game is the
// new build.
TEST_F(ChunkedUpdate, AChunkFailingItsDigestHasItsFileFetchedWhole) {
  const Json old_manifest = publish(base_build(), "1.0");
  testing_support::install_archive(published_zip, game, old_manifest);
  const IndexEntry old_row = row_of("Paks/other.pak");
  Build changed = base_build();
  changed["Paks/other.pak"].replace(500000, 100000, random_bytes(100000, 21));
  Json new_manifest = publish(changed, "2.0");
  // The index names another digest for every chunk of the changed pack's that the update fetches.
  Json document = decode_json_body(published_index);
  for (Json& row : document["entries"]) {
    if (row["path"] != "Paks/other.pak") continue;
    for (Json& chunk : row["chunks"]) {
      const bool known = std::ranges::any_of(old_row.chunks, [&](const IndexChunk& c) { return c.digest == chunk[2]; });
      if (!known) chunk[2] = std::string(CHUNK_DIGEST_DIGITS, '0');
    }
  }
  published_index = dump_file_form(document);
  Sha256 digest;
  digest.update(published_index);
  new_manifest["index_sha256"] = digest.hex_digest();
  serve_published();

  std::vector<std::int64_t> counts;
  update(new_manifest, nullptr, {}, std::nullopt,
         [&](const DownloadStatus& status) { counts.push_back(status.reached); });
  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  const IndexEntry new_row = row_of("Paks/other.pak");
  EXPECT_GE(server->bytes_sent(), new_row.compressed_size);
  EXPECT_LT(server->bytes_sent(), new_row.compressed_size + 2 * CHUNK_SIZES.max);
  ASSERT_EQ(fallbacks.size(), 1u);
  EXPECT_TRUE(fallbacks[0].ends_with(" Downloading the whole file instead.")) << fallbacks[0];
  EXPECT_NE(fallbacks[0].find("Paks/other.pak"), std::string::npos) << fallbacks[0];
  EXPECT_TRUE(std::ranges::is_sorted(counts));
  EXPECT_FALSE(fs::exists(install_site(game).download_dir / "parts" / "chunks"));
}

// A run stopped while it puts a file together (the kill's leftovers planted: a staged tree holding
// half the file) goes on from there: the chunks it fetched are not fetched again.
TEST_F(ChunkedUpdate, ARunStoppedWhileAssemblingGoesOnWithoutFetchingItsChunksAgain) {
  const Json old_manifest = publish(base_build(), "1.0");
  testing_support::install_archive(published_zip, game, old_manifest);
  Build changed = base_build();
  changed["Paks/deflated.pak"].insert(1000, wordy_bytes(300000, 31));
  const Json new_manifest = publish(changed, "2.0");
  serve_published();

  CancelFlag cancel{false};
  EXPECT_THROW(update(new_manifest, &cancel,
                      [&](const std::string& status) {
                        if (status == "Installing game files…") cancel = true;
                      }),
               Cancelled);
  const std::int64_t first_run = server->bytes_sent();
  EXPECT_GT(first_run, 0);
  const InstallSite site = install_site(game);
  fs::create_directories(site.staging_dir / "Paks");
  write_file_atomically(site.staging_dir / "Paks" / "deflated.pak", changed["Paks/deflated.pak"].substr(0, 500000));

  recover_interrupted_install(game);
  update(new_manifest);
  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  EXPECT_EQ(server->bytes_sent(), first_run);
  EXPECT_FALSE(fs::exists(site.staging_dir));
}

// A real update in a child process, killed while it puts a file together (stopped by its first write
// past 1 MiB, which only the assembled pack reaches, then sent SIGKILL): Game is still the old build,
// and the next run ends with the new one without fetching a chunk again that was already whole.
TEST_F(ChunkedUpdate, AnUpdateKilledWhileAssemblingAFileEndsAsTheNewBuildWithoutFetchingItsChunksAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "the child is stopped at a file-size limit (RLIMIT_FSIZE, SIGSTOP), which Windows has not";
#else
  const Json old_manifest = publish(base_build(), "1.0");
  testing_support::install_archive(published_zip, game, old_manifest);
  const auto old_build = game_snapshot(game);
  Build changed = base_build();
  changed["Paks/deflated.pak"].insert(1000, wordy_bytes(300000, 41));
  const Json new_manifest = publish(changed, "2.0");
  serve_published();
  testing_support::write_file(dir / "manifest.json", dump_file_form(new_manifest));

  {
    ChildProcess child(INSTALL_CHILD,
                       {server->url(), game.string(), (dir / "manifest.json").string(), "1048576", "stop"},
                       dir / "child-errors.txt");
    std::vector<std::string> lines;
    while (const auto line = child.read_line(std::chrono::seconds(60))) {
      lines.push_back(*line);
      if (*line == "stopped at the file size limit") break;
    }
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back(), "stopped at the file size limit") << read_file(dir / "child-errors.txt");
    EXPECT_TRUE(std::ranges::find(lines, "step Installing game files…") != lines.end());
    EXPECT_EQ(child.stop(SIGKILL, std::chrono::seconds(30)), -1);  // ended by the signal
  }
  const InstallSite site = install_site(game);
  const std::int64_t killed_run = server->bytes_sent();
  EXPECT_GT(killed_run, 0);
  EXPECT_LT(fs::file_size(site.staging_dir / "Paks" / "deflated.pak"), changed["Paks/deflated.pak"].size());
  EXPECT_EQ(game_snapshot(game), old_build);

  recover_interrupted_install(game);
  update(new_manifest);
  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  EXPECT_EQ(read_local_version(game)["version"], "2.0");
  EXPECT_EQ(server->bytes_sent(), killed_run);
  EXPECT_FALSE(fs::exists(site.staging_dir));
  EXPECT_FALSE(fs::exists(site.download_dir / "parts" / "chunks"));
#endif
}

// A repair mends a damaged large file by fetching only the chunks that differ from the build's.
TEST_F(ChunkedUpdate, ARepairFetchesOnlyTheDamagedChunks) {
  const Json manifest = publish(base_build(), "1.0");
  testing_support::install_archive(published_zip, game, manifest);
  serve_published();
  std::string damaged = base_build()["Paks/stored.pak"];
  damaged.replace(900000, 5000, std::string(5000, 'x'));
  testing_support::write_file(game / "Paks" / "stored.pak", damaged);

  update(manifest, nullptr, {}, std::set<std::string>{"Paks/stored.pak"});
  EXPECT_EQ(game_snapshot(game), full_install_of(manifest));
  EXPECT_GT(server->bytes_sent(), 0);
  EXPECT_LE(server->bytes_sent(), 2 * CHUNK_SIZES.max);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Fills the file system of `folder` with a file `filler` until `left` bytes are free (in whole pages).
void leave_free(const fs::path& folder, const fs::path& filler, std::int64_t left) {
  std::error_code ignored;
  fs::remove(filler, ignored);
  const std::int64_t page = 4096;
  const std::int64_t fill = (available_space(folder) - (left + page - 1) / page * page) / page * page;
  if (fill > 0) testing_support::write_file(filler, std::string(static_cast<std::size_t>(fill), 'x'));
}

// The bytes a disk-space sentence says are needed ("… 12.3 MB needed, …"), rounded up as it is.
std::int64_t needed_in(const std::string& message) {
  const auto end = message.find(" needed");
  const auto start = message.rfind(": ", end) + 2;
  const std::string figure = message.substr(start, end - start);
  const double value = std::stod(figure.substr(0, figure.find(' ')));
  return static_cast<std::int64_t>(value * 1048576 * (figure.ends_with("GB") ? 1024 : 1) + 0.5);
}

// A build of many small files besides its packs, and the same with a pack and every small file
// changed: a chunked pack is put together, and the small files come each in a block of its own, with
// the record of them all.
std::pair<Build, Build> many_files_builds() {
  Build old_build = base_build();
  for (int file = 0; file < 600; ++file) {
    old_build["Data/" + std::to_string(file % 20) + "/file" + std::to_string(file) + ".txt"] =
        "text " + std::to_string(file);
  }
  Build changed = old_build;
  changed["Paks/stored.pak"].replace(700000, 100000, random_bytes(100000, 11));
  for (auto& [path, content] : changed) {
    if (path.starts_with("Data/")) content += " changed";
  }
  return {old_build, changed};
}

// The room an update asks for is the room it takes: on a disk that has exactly what it asked for,
// the update ends holding the new build.
TEST_F(ChunkedUpdate, TheRoomAskedForIsTheRoomTaken) {
  testing_support::SmallDisk disk(dir / "app", 48 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  const auto [old_build, changed] = many_files_builds();
  const Json old_manifest = publish(old_build, "1.0");
  testing_support::install_archive(published_zip, game, old_manifest);
  const Json new_manifest = publish(changed, "2.0");
  serve_published();
  const fs::path filler = dir / "app" / "filler";

  leave_free(dir / "app", filler, 64 << 10);
  const std::string refusal = testing_support::failure_of([&] { update(new_manifest); });
  ASSERT_NE(refusal.find("Not enough disk space in "), std::string::npos) << refusal;
  EXPECT_EQ(server->range_requests(), 0);

  leave_free(dir / "app", filler, needed_in(refusal));
  update(new_manifest);
  EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
}

// A disk that fills anywhere in the update (while the changes come, or once they are in, while the
// new build is put together or, where every file is linked, while its records are written) fails as
// a full disk with Game as it was, and the room the player is told to make is the room the next try
// asks for before it fetches anything.
TEST_F(ChunkedUpdate, ADiskThatFillsAnywhereTellsTheRoomTheNextTryAsksFor) {
  testing_support::SmallDisk disk(dir / "app", 48 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  const auto [old_build, changed] = many_files_builds();
  const fs::path taker = dir / "app" / "taker";
  const auto take_the_room = [&] {
    if (!fs::exists(taker)) leave_free(dir / "app", taker, 16 << 10);
  };
  Build small_files_changed = changed;
  small_files_changed["Paks/stored.pak"] = old_build.at("Paks/stored.pak");
  struct Case {
    const char* what;
    const Build& build;
    bool while_fetching;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"while the changes come", changed, true, "The disk filled up while the changes were downloaded"},
      {"while the new build is put together", changed, false,
       "The disk filled up while the new build was put together"},
      {"while the records are written", small_files_changed, false,
       "The disk filled up while the new build was put together"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "app" / "Game");
    fs::remove_all(dir / "app" / "qvl-dl-Game");
    const Json old_manifest = publish(old_build, "1.0");
    testing_support::install_archive(published_zip, game, old_manifest);
    const auto before = game_snapshot(game);
    const Json new_manifest = publish(c.build, "2.0");
    serve_published();
    if (c.while_fetching) server->before_archive_answers(take_the_room);

    std::string filled;
    try {
      update(new_manifest, nullptr, [&](const std::string& status) {
        if (status == "Installing game files…") take_the_room();
      });
      ADD_FAILURE() << "updated on a full disk";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::disk_space) << failure.what();
      filled = failure.what();
    }
    EXPECT_TRUE(filled.starts_with(c.told)) << filled;
    EXPECT_EQ(game_snapshot(game), before);

    server->before_archive_answers({});
    const int ranges = server->range_requests();
    const std::string asked = testing_support::failure_of([&] { update(new_manifest); });
    EXPECT_TRUE(asked.starts_with("Not enough disk space in ")) << asked;
    EXPECT_EQ(needed_in(filled), needed_in(asked)) << filled << "\n" << asked;
    EXPECT_EQ(server->range_requests(), ranges);

    fs::remove(taker);
    update(new_manifest);
    EXPECT_EQ(game_snapshot(game), full_install_of(new_manifest));
  }
}

}  // namespace
}  // namespace qv
