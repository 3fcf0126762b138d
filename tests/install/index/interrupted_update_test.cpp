// Updates from the index that are stopped (Ctrl+C, a kill) and run again: what the stopped run
// fetched is not fetched again, and what it kept is used only once its bytes prove it.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <random>

#include "core/atomic_file.h"
#include "core/cancel.h"
#include "install/digest.h"
#include "install/index/delta_update.h"
#include "install/index/file_index.h"
#include "install/index/index_cut.h"
#include "install/index/index_writer.h"
#include "install/install.h"
#include "install/manifest.h"
#include "install/site/install_site.h"
#include "support/archive_server.h"
#include "support/child_process.h"
#include "support/installed_archive.h"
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

constexpr const char* PACK = "Quarnvale/Content/Paks/pak0.pak";

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// A build with two large packs of incompressible bytes and a few small files.
std::vector<ZipEntry> build_with_pack(unsigned pack_seed, const std::string& client, unsigned other_pack_seed = 9) {
  std::vector<ZipEntry> entries = {{"Quarnvale/", "", ZipEntry::Kind::folder},
                                   {"Quarnvale/Quarnvale.exe", client, ZipEntry::Kind::file, 0755},
                                   {PACK, random_bytes(3 << 20, pack_seed)},
                                   {"Quarnvale/Content/Paks/pak1.pak", random_bytes(4 << 20, other_pack_seed)}};
  for (int file = 0; file < 20; ++file) {
    entries.push_back({"Quarnvale/Data/file" + std::to_string(file) + ".txt", "text " + std::to_string(file)});
  }
  return entries;
}

std::string digest_of(const std::string& text) {
  Sha256 digest;
  digest.update(text);
  return digest.hex_digest();
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto name = fs::relative(entry.path(), folder).generic_string();
    if (name == INSTALL_RECORD_FILE) continue;
    files[name] = entry.is_directory() ? "folder" : sha256_file(entry.path());
  }
  return files;
}

// Its members are public so that a case's lambda can stop an update.
class InterruptedUpdate : public testing::Test {
 public:
  // Publishes the build as the publish tool does: archive, index a row to a line, its parts and head.
  Json publish(const std::vector<ZipEntry>& entries, const std::string& version) {
    const fs::path zip = dir / ("build-" + version + ".zip");
    testing_support::write_zip(zip, entries);
    const std::vector<IndexEntry> rows = index_archive(zip);
    index_text = index_to_text(rows);
    IndexCut cut = cut_index_text(rows, index_text);
    cut.head.parts_file = "build.index.parts";
    const std::string head = head_to_text(cut.head);
    server = std::make_unique<ArchiveServer>(read_file(zip));
    server->publish_index(index_text);
    server->publish_index_head(head, cut.parts_text);
    published_zip = zip;
    return {{"filename", "build.zip"},
            {"version", version},
            {"sha256", sha256_file(zip)},
            {"size_bytes", fs::file_size(zip)},
            {"index_filename", "build.index.json"},
            {"index_sha256", digest_of(index_text)},
            {"index_head_filename", "build.index.head.json"},
            {"index_head_sha256", digest_of(head)}};
  }

  void SetUp() override { start_over(); }

  // Game holds 1.0, installed whole with no index kept; 2.0, served, replaces the client and the pack
  // (and the other pack with `everything`).
  void start_over(bool everything = false) {
    fs::remove_all(dir / "app");
    const Json old_manifest = publish(build_with_pack(1, "client 1"), "1.0");
    testing_support::install_archive(published_zip, game, old_manifest);
    new_manifest = publish(build_with_pack(2, "client 2", everything ? 10 : 9), "2.0");
    write_file(dir / "manifest.json", dump_file_form(new_manifest));
    const fs::path reference = dir / "reference" / "Game";
    fs::remove_all(reference);
    testing_support::install_archive(published_zip, reference, new_manifest);
    new_build = snapshot(reference);
  }

  fs::path update(const CancelFlag* cancel = nullptr, std::function<void(const std::string&)> on_step = {},
                  std::function<void(std::int64_t)> on_bytes = {}) {
    return install_build({.manifest = new_manifest,
                          .archive_url = server->url(),
                          .index_url = server->index_url(),
                          .game_dir = game,
                          .on_download =
                              [&](const DownloadStatus& status) {
                                if (on_bytes) on_bytes(status.reached);
                              },
                          .on_step =
                              [&](const std::string& status, double) {
                                if (on_step) on_step(status);
                              },
                          .find_elsewhere = [] { return std::string(); },
                          .cancel = cancel});
  }

  // The index's row of the pack.
  IndexEntry pack_row() const {
    for (const IndexEntry& row : index_from_json(index_text, static_cast<std::int64_t>(fs::file_size(published_zip)))) {
      if ("Quarnvale/" + row.path == PACK) return row;
    }
    throw std::runtime_error("no pack row");
  }

  // What an earlier run kept of the pack's record, as it arrived: the file beside its part.
  fs::path kept_record() const { return install_site(game).download_dir / "parts" / (pack_row().sha256 + ".partial"); }

  TempDir dir;
  fs::path game = dir / "app" / "Game";
  fs::path published_zip;
  std::string index_text;
  std::unique_ptr<ArchiveServer> server;
  Json new_manifest;
  std::map<std::string, std::string> new_build;
};

// Stopped once every part is in, as it puts the build together (by Ctrl+C, or refused after staging
// by a player's link that leads out of Game, which the player then removes): the next run fetches
// no byte of the index again, nor of the archive.
TEST_F(InterruptedUpdate, AnUpdateStoppedBeforeItsSwapDoesNotFetchItsIndexAgain) {
  const struct {
    const char* what;
    std::function<void(InterruptedUpdate&)> stop;
  } cases[] = {
      {"Ctrl+C as it installs",
       [](InterruptedUpdate& t) {
         CancelFlag cancel{false};
         EXPECT_THROW(t.update(&cancel,
                               [&](const std::string& status) {
                                 if (status == "Installing game files…") cancel = true;
                               }),
                      Cancelled);
       }},
      {"refused after staging",
       [](InterruptedUpdate& t) {
         fs::create_directory_symlink("../..", t.game / "Data" / "outside");
         EXPECT_THROW(t.update(), Failure);
         ASSERT_TRUE(fs::exists(t.game / "Data" / "outside"));  // Game as it was
         fs::remove(t.game / "Data" / "outside");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_over();
    c.stop(*this);
    const int index_asked = server->index_requests() + server->index_head_requests() + server->parts_requests();
    const std::int64_t archive_sent = server->bytes_sent();
    EXPECT_GT(index_asked, 0);

    recover_interrupted_install(game);
    update();

    EXPECT_EQ(snapshot(game), new_build);
    EXPECT_EQ(server->index_requests() + server->index_head_requests() + server->parts_requests(), index_asked);
    EXPECT_EQ(server->bytes_sent(), archive_sent);
  }
}

// An update that falls back to the whole archive (every byte changed) fetches the index and its head
// once, and keeps its parts for the next update all the same.
TEST_F(InterruptedUpdate, AnUpdateEndingInTheWholeArchiveFetchesTheIndexOnce) {
  start_over(true);
  update();

  EXPECT_EQ(snapshot(game), new_build);
  EXPECT_GE(server->bytes_sent(), static_cast<std::int64_t>(fs::file_size(published_zip)));
  EXPECT_EQ(server->index_requests(), 1);
  EXPECT_EQ(server->index_head_requests(), 1);
}

// The Range that continues the pack's record from where the kept bytes end.
std::string rest_of(const IndexEntry& pack, std::uintmax_t kept) {
  return "bytes=" + std::to_string(pack.header_offset + static_cast<std::int64_t>(kept)) + "-" +
         std::to_string(pack.header_offset + pack.fetch_length - 1);
}

// Stopped by Ctrl+C half way through the pack, which is fetched whole: the bytes it got are kept, and
// the next run asks for the rest of the record from where they end; kept bytes that are not the
// record's are fetched again, never installed, and the archive is not fetched whole for them.
TEST_F(InterruptedUpdate, AWholeFileStoppedByCtrlCGoesOnFromWhereItsKeptBytesEnd) {
  const struct {
    const char* what;
    bool spoiled;
  } cases[] = {{"kept as they came", false}, {"kept with a byte changed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_over();
    const IndexEntry pack = pack_row();
    CancelFlag cancel{false};
    EXPECT_THROW(update(&cancel, {},
                        [&](std::int64_t received) {
                          if (received > (1 << 20)) cancel = true;
                        }),
                 Cancelled);
    ASSERT_TRUE(fs::is_regular_file(kept_record()));
    const std::uintmax_t kept = fs::file_size(kept_record());
    EXPECT_GT(kept, 1u << 20);
    EXPECT_LT(kept, static_cast<std::uintmax_t>(pack.fetch_length));
    if (c.spoiled) {
      std::string bytes = read_file(kept_record());
      bytes[bytes.size() / 2] ^= 1;
      write_file(kept_record(), bytes);
    }
    const std::size_t first_request = server->archive_ranges().size();

    recover_interrupted_install(game);
    update();

    EXPECT_EQ(snapshot(game), new_build);
    const auto ranges = server->archive_ranges();
    ASSERT_GT(ranges.size(), first_request);
    EXPECT_EQ(ranges[first_request], rest_of(pack, kept));
    if (c.spoiled) {
      ASSERT_EQ(ranges.size(), first_request + 2);
      EXPECT_EQ(ranges.back(), rest_of(pack, 0));
    } else {
      EXPECT_EQ(ranges.size(), first_request + 1);
      EXPECT_EQ(server->bytes_sent_in_answer(first_request), pack.fetch_length - static_cast<std::int64_t>(kept));
    }
  }
}

// The same after a kill: the update in a process of its own is stopped by its first write past
// 1 MiB (the pack's) and sent SIGKILL; the next run goes on from the end of what reached the disk.
TEST_F(InterruptedUpdate, AWholeFileKilledHalfWayGoesOnFromWhereItsKeptBytesEnd) {
#ifdef _WIN32
  GTEST_SKIP() << "the child is stopped at a file-size limit (RLIMIT_FSIZE, SIGSTOP), which Windows has not";
#else
  const IndexEntry pack = pack_row();
  {
    testing_support::ChildProcess child(
        INSTALL_CHILD, {server->url(), game.string(), (dir / "manifest.json").string(), "1048576", "stop"},
        dir / "child-errors.txt");
    std::optional<std::string> line;
    while ((line = child.read_line(std::chrono::seconds(60))) && *line != "stopped at the file size limit") {
    }
    ASSERT_TRUE(line) << read_file(dir / "child-errors.txt");
    EXPECT_EQ(child.stop(SIGKILL, std::chrono::seconds(30)), -1);
  }
  ASSERT_TRUE(fs::is_regular_file(kept_record()));
  const std::uintmax_t kept = fs::file_size(kept_record());
  EXPECT_GT(kept, 0u);
  const std::size_t first_request = server->archive_ranges().size();

  recover_interrupted_install(game);
  update();

  EXPECT_EQ(snapshot(game), new_build);
  const auto ranges = server->archive_ranges();
  ASSERT_EQ(ranges.size(), first_request + 1);
  EXPECT_EQ(ranges[first_request], rest_of(pack, kept));
#endif
}

}  // namespace
}  // namespace qv
