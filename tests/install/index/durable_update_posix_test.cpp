// An update's flushes seen at the system's door: this test program's own `fsync` and `syncfs` are
// found before the C library's, so every flush the update asks for passes here first and is
// counted. A program of its own, so that no other test's flushes pass through it.
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>

#include "install/digest.h"
#include "install/index/file_index.h"
#include "install/index/index_writer.h"
#include "install/install.h"
#include "install/manifest.h"
#include "support/archive_server.h"
#include "support/installed_archive.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

std::atomic<int> fsyncs{0};
std::atomic<int> syncfses{0};
std::atomic<int> syncfses_before_swap{0};
std::atomic<const char*> watched_game{nullptr};  // its version record, while the update runs

}  // namespace

extern "C" int fsync(int fd) {
  ++fsyncs;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int syncfs(int fd) {
  ++syncfses;
  // Before the swap, Game still holds the old build's version record.
  if (const char* game = watched_game.load(); game != nullptr && qv::read_local_version(game)["version"] == "1.0") {
    ++syncfses_before_swap;
  }
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveServer;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::ZipEntry;

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Small files, each behind a pack of incompressible bytes that keeps it apart from the next in the
// archive; an update changes the small files only, and fetches each alone.
std::vector<ZipEntry> small_files_apart(const std::string& text) {
  std::vector<ZipEntry> entries = {{"Quarnvale/", "", ZipEntry::Kind::folder},
                                   {"Quarnvale/Quarnvale.exe", "client", ZipEntry::Kind::file, 0755}};
  for (unsigned file = 0; file < 30; ++file) {
    entries.push_back({"Quarnvale/Paks/pak" + std::to_string(file) + ".pak", random_bytes(100000, file)});
    entries.push_back({"Quarnvale/Data/file" + std::to_string(file) + ".txt", text + std::to_string(file)});
  }
  return entries;
}

// An update that fetches 30 small files flushes none of them on its own: the staged build reaches
// the disk in one step before the swap.
TEST(DurableUpdate, TheFetchedFilesReachTheDiskInOneStepBeforeTheSwap) {
  TempDir dir;
  const fs::path game = dir / "app" / "Game";
  Json manifest = {{"filename", "build.zip"}, {"version", "1.0"}};
  testing_support::write_zip(dir / "old.zip", small_files_apart("old "));
  manifest["sha256"] = sha256_file(dir / "old.zip");
  testing_support::install_archive(dir / "old.zip", game, manifest);

  testing_support::write_zip(dir / "new.zip", small_files_apart("new "));
  const std::string index = index_to_text(index_archive(dir / "new.zip"));
  Sha256 index_digest;
  index_digest.update(index);
  manifest = {{"filename", "build.zip"},
              {"version", "2.0"},
              {"sha256", sha256_file(dir / "new.zip")},
              {"size_bytes", fs::file_size(dir / "new.zip")},
              {"index_filename", "build.index.json"},
              {"index_sha256", index_digest.hex_digest()}};
  ArchiveServer server(read_file(dir / "new.zip"));
  server.publish_index(index);

  fsyncs = 0;
  syncfses = 0;
  const std::string watched = game.string();
  watched_game = watched.c_str();
  install_build({.manifest = manifest,
                 .archive_url = server.url(),
                 .index_url = server.index_url(),
                 .game_dir = game,
                 .find_elsewhere = [] { return std::string(); }});
  watched_game = nullptr;

  EXPECT_EQ(read_local_version(game)["version"], "2.0");
  EXPECT_GT(server.bytes_sent(), 0);
  EXPECT_LT(server.bytes_sent(), static_cast<std::int64_t>(fs::file_size(dir / "new.zip")) / 2);
  // The few files the launcher writes whole in place of others (its records, the kept index) are
  // flushed each; none of the 30 fetched.
  EXPECT_LT(fsyncs.load(), 10);
  EXPECT_EQ(syncfses.load(), 1);
  EXPECT_EQ(syncfses_before_swap.load(), 1);
}

}  // namespace
}  // namespace qv
