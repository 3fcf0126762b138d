#include "install/index/stage_from_index.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/path_text.h"
#include "install/digest.h"
#include "install/index/part_paths.h"
#include "install/record/install_record.h"
#include "install/record/recorded_tree.h"
#include "install/record/verify_install.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

std::string digest_of(const std::string& content) {
  Sha256 sha;
  sha.update(content);
  return sha.hex_digest();
}

IndexEntry folder(const std::string& path) { return {.path = path, .kind = IndexEntry::Kind::folder}; }

IndexEntry file(const std::string& path, const std::string& content) {
  return {.path = path,
          .kind = IndexEntry::Kind::file,
          .size = static_cast<std::int64_t>(content.size()),
          .sha256 = digest_of(content)};
}

// A folder on another file system than the temporary folder, where no hard link from it can be
// made; nothing where there is none (the machine's shared memory, reached under Wine through its
// drive of the whole file system).
std::optional<fs::path> other_file_system(const fs::path& beside) {
#ifdef _WIN32
  const fs::path shared = "Z:\\dev\\shm";
#else
  const fs::path shared = "/dev/shm";
#endif
  std::error_code error;
  if (!fs::is_directory(shared, error)) return std::nullopt;
  const fs::path folder = shared / beside.filename();
  fs::create_directories(folder, error);
  if (error) return std::nullopt;
  write_file(folder / "probe", "probe");
  fs::create_hard_link(folder / "probe", beside / "probe", error);
  if (!error) {
    fs::remove_all(folder, error);
    return std::nullopt;
  }
  return folder;
}

// A Game of two files, a fetched part, and the index of a build that takes both files, the part
// twice and a copy of one file at another path.
struct Update {
  fs::path game;
  fs::path parts;
  fs::path staged;
  std::vector<IndexEntry> index;
  DeltaPlan plan;

  explicit Update(const fs::path& root, const fs::path& installed)
      : game(installed), parts(root / "parts"), staged(root / "staged") {
    write_file(game / "Quarnvale.exe", "client");
    write_file(game / "data" / "a.txt", "same");
    write_file(part_path(parts, digest_of("fetched")), "fetched");
    fs::create_directory(staged);
    index = {folder("data"),
             folder("empty"),
             file("Quarnvale.exe", "client"),
             file("data/a.txt", "same"),
             file("data/a copy.txt", "same"),
             file("data/new.txt", "fetched"),
             file("new again.txt", "fetched")};
    plan.local = {{"Quarnvale.exe", {game / "Quarnvale.exe", false}},
                  {"data/a.txt", {game / "data" / "a.txt", false}},
                  {"data/a copy.txt", {game / "data" / "a.txt", true}}};
    plan.fetched = {&index[5]};
  }

  void stage() const { stage_build(index, plan, {}, parts, staged, {}, nullptr); }

  // The staged tree holds the build, whatever was linked or copied, and a check over its record
  // finds it whole.
  void expect_the_build() const {
    const std::map<std::string, std::string> contents = {{"Quarnvale.exe", "client"},
                                                         {"data/a.txt", "same"},
                                                         {"data/a copy.txt", "same"},
                                                         {"data/new.txt", "fetched"},
                                                         {"new again.txt", "fetched"}};
    for (const auto& [path, content] : contents) EXPECT_EQ(read_file(staged / path_from_utf8(path)), content) << path;
    EXPECT_TRUE(fs::is_directory(staged / "empty"));
    std::map<std::string, std::string> digests;
    for (const IndexEntry& entry : index) digests.emplace(entry.path, entry.sha256);
    write_install_record(staged, record_tree(staged, digests));
    EXPECT_TRUE(verify_install(staged).whole());
  }
};

// Each reused content is hard-linked once and copied for any further path, so a write into one path
// never changes another; a part goes in as it is the first time.
TEST(StageFromIndex, ReusedFilesAreHardLinkedOnceAndCopiedBeyond) {
  TempDir dir;
  const Update update(dir.path(), dir / "Game");
  ASSERT_TRUE(hard_links_work(update.game / "Quarnvale.exe", dir.path()));
  update.stage();
  update.expect_the_build();
  EXPECT_TRUE(fs::equivalent(update.staged / "Quarnvale.exe", update.game / "Quarnvale.exe"));
  EXPECT_TRUE(fs::equivalent(update.staged / "data" / "a.txt", update.game / "data" / "a.txt"));
  EXPECT_FALSE(fs::equivalent(update.staged / "data" / "a copy.txt", update.game / "data" / "a.txt"));
  EXPECT_EQ(fs::last_write_time(update.staged / "data" / "a copy.txt"),
            fs::last_write_time(update.game / "data" / "a.txt"));
  const fs::path part = part_path(update.parts, digest_of("fetched"));
  EXPECT_TRUE(fs::equivalent(update.staged / "data" / "new.txt", part));
  EXPECT_FALSE(fs::equivalent(update.staged / "new again.txt", part));
  EXPECT_FALSE(fs::exists(dir / "link-probe"));
}

// Where Game lies on a file system that the staging folder cannot link into (another drive, FAT or
// exFAT), the probe says so and every reused file is copied instead.
TEST(StageFromIndex, WhereNoLinkCanBeMadeEveryReusedFileIsCopied) {
  TempDir dir;
  const auto elsewhere = other_file_system(dir.path());
  if (!elsewhere) GTEST_SKIP() << "no second file system here";
  struct Remove {
    fs::path folder;
    ~Remove() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } remove{*elsewhere};
  const Update update(dir.path(), *elsewhere / "Game");
  EXPECT_FALSE(hard_links_work(update.game / "Quarnvale.exe", dir.path()));
  EXPECT_FALSE(fs::exists(dir / "link-probe"));
  update.stage();
  update.expect_the_build();
  EXPECT_FALSE(fs::equivalent(update.staged / "Quarnvale.exe", update.game / "Quarnvale.exe"));
  EXPECT_EQ(fs::last_write_time(update.staged / "Quarnvale.exe"), fs::last_write_time(update.game / "Quarnvale.exe"));
  EXPECT_EQ(read_file(update.game / "Quarnvale.exe"), "client");
}

// An entry 250 characters deep, in a staging folder that lies deep itself, stages linked and copied:
// its full path is far past the 260 characters of MAX_PATH.
TEST(StageFromIndex, AnEntryPastMaxPathStages) {
  TempDir dir;
  const fs::path site = dir / std::string(60, 'a') / std::string(60, 'b') / std::string(60, 'c');
  std::string deep;
  for (const char folder : {'d', 'e', 'f'}) deep += std::string(60, folder) + "/";
  const std::string linked = deep + std::string(250 - deep.size() - 4, 'g') + ".txt";
  const std::string copied = deep + std::string(250 - deep.size() - 4, 'h') + ".txt";
  write_file(site / "Game" / path_from_utf8(linked), "deep");
  fs::create_directories(site / "staged");
  const std::vector<IndexEntry> index = {file(linked, "deep"), file(copied, "deep")};
  DeltaPlan plan;
  plan.local = {{linked, {site / "Game" / path_from_utf8(linked), false}},
                {copied, {site / "Game" / path_from_utf8(linked), true}}};
  stage_build(index, plan, {}, dir / "parts", site / "staged", {}, nullptr);
  EXPECT_GT(path_to_utf8(site / "staged" / path_from_utf8(copied)).size(), 450u);
  EXPECT_EQ(read_file(site / "staged" / path_from_utf8(linked)), "deep");
  EXPECT_EQ(read_file(site / "staged" / path_from_utf8(copied)), "deep");
  EXPECT_TRUE(fs::equivalent(site / "staged" / path_from_utf8(linked), site / "Game" / path_from_utf8(linked)));
}

}  // namespace
}  // namespace qv
