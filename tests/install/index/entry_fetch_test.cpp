#include "install/index/entry_fetch.h"

#include <gtest/gtest.h>

#include <random>

#include "install/index/index_writer.h"
#include "support/archive_server.h"
#include "support/symlinks.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::ArchiveServer;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::write_zip;
using testing_support::ZipEntry;

// An entry whose record spans [offset, offset + length) of the archive.
IndexEntry at(std::int64_t offset, std::int64_t length) {
  return {.path = std::to_string(offset), .header_offset = offset, .fetch_length = length};
}

// Runs as [first, end) with the offsets of the entries each holds.
struct SeenRun {
  std::int64_t first;
  std::int64_t end;
  std::vector<std::int64_t> entries;
  bool operator==(const SeenRun&) const = default;
};

std::vector<SeenRun> runs_of(const std::vector<IndexEntry>& entries) {
  std::vector<const IndexEntry*> pointers;
  for (const IndexEntry& entry : entries) pointers.push_back(&entry);
  std::vector<SeenRun> runs;
  for (const FetchRun& run : plan_fetch_runs(pointers)) {
    SeenRun seen{run.first, run.end, {}};
    for (const FetchPiece& piece : run.pieces) seen.entries.push_back(piece.entry->header_offset);
    runs.push_back(seen);
  }
  return runs;
}

TEST(PlanFetchRuns, JoinsNeighboursCloserThanTheGapInArchiveOrder) {
  constexpr std::int64_t GAP = COALESCE_GAP;
  struct Case {
    const char* why;
    std::vector<IndexEntry> entries;
    std::vector<SeenRun> runs;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"one entry", {at(100, 50)}, {{100, 150, {100}}}},
      {"touching entries", {at(0, 10), at(10, 10)}, {{0, 20, {0, 10}}}},
      {"a gap one byte short of the limit", {at(0, 10), at(10 + GAP - 1, 5)}, {{0, 10 + GAP + 4, {0, 10 + GAP - 1}}}},
      {"a gap of exactly the limit", {at(0, 10), at(10 + GAP, 5)}, {{0, 10, {0}}, {10 + GAP, 15 + GAP, {10 + GAP}}}},
      {"given out of order", {at(500, 10), at(0, 10)}, {{0, 510, {0, 500}}}},
      {"three, the last far off",
       {at(0, 10), at(20, 10), at(20 + 10 * GAP, 1)},
       {{0, 30, {0, 20}}, {20 + 10 * GAP, 21 + 10 * GAP, {20 + 10 * GAP}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(runs_of(c.entries), c.runs) << c.why;
}

TEST(PlanFetchRuns, RefusesOverlappingEntries) {
  EXPECT_THROW(runs_of({at(0, 20), at(10, 20)}), DeltaUnusable);
  EXPECT_THROW(runs_of({at(0, 20), at(0, 20)}), DeltaUnusable);
}

// A part is made exclusively under a name nothing stands at: a link planted at its work name is
// neither written through nor removed, and the part still comes whole.
TEST(FetchEntries, APlantedLinkAtAPartsWorkNameIsNeitherFollowedNorRemoved) {
  if (!testing_support::symlinks_work(testing_support::TempDir().path()))
    GTEST_SKIP() << "no symbolic links in this build";
  TempDir dir;
  std::mt19937 random(11);
  std::string content(200000, '\0');
  for (char& c : content) c = static_cast<char>(random());
  write_zip(dir / "build.zip", {{"a.bin", content}, {"b.txt", std::string(5000, 'b')}});
  const std::vector<IndexEntry> index = index_archive(dir / "build.zip");
  const fs::path parts = dir / "parts";
  fs::create_directories(parts);
  write_file(dir / "victim.txt", "someone else's");
  const fs::path planted = fs::path(part_path(parts, index[0].sha256)) += ".part";
  fs::create_symlink(dir / "victim.txt", planted);
  const fs::path stale = fs::path(part_path(parts, index[1].sha256)) += ".part";
  write_file(stale, "what a killed run left");

  ArchiveServer server(read_file(dir / "build.zip"));
  std::vector<const IndexEntry*> entries = {&index[0], &index[1]};
  fetch_entries(server.url(), plan_fetch_runs(entries), parts, {}, DownloadLimits{}, nullptr);

  EXPECT_EQ(read_file(part_path(parts, index[0].sha256)), content);
  EXPECT_EQ(read_file(part_path(parts, index[1].sha256)), std::string(5000, 'b'));
  EXPECT_EQ(read_file(dir / "victim.txt"), "someone else's");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(planted)));
  EXPECT_EQ(read_file(stale), "what a killed run left");
}

}  // namespace
}  // namespace qv
