#include "install/index/index_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <stdexcept>

#include "core/errors.h"
#include "install/digest.h"
#include "install/record/install_record.h"
#include "support/failure_of.h"
#include "support/installed_archive.h"
#include "support/raw_zip.h"
#include "support/symlinks.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::install_archive;
using testing_support::TempDir;
using testing_support::write_zip;
using testing_support::ZipEntry;

std::string digest_of(const std::string& bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex_digest();
}

// Every file and link in `game` ("/"-separated, links not followed), the launcher's two records
// aside; an archive need not list the folders it fills.
std::set<std::string> tree_of(const fs::path& game) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(game)) {
    if (entry.is_directory() && !entry.is_symlink()) continue;
    const std::string path = entry.path().lexically_relative(game).generic_string();
    if (path != "installed_files.json" && path != "installed_version.json") paths.insert(path);
  }
  return paths;
}

// The index of `zip` next to the tree and the record that installing it leaves in Game.
struct IndexAndInstall {
  std::vector<IndexEntry> index;
  std::set<std::string> installed;
  std::map<std::string, std::string> recorded;  // path -> SHA-256 taken while libarchive extracted
};

IndexAndInstall index_and_install(const TempDir& dir, const fs::path& zip) {
  IndexAndInstall result;
  result.index = index_archive(zip);
  const fs::path game = dir / "Game";
  fs::remove_all(game);
  install_archive(zip, game, {{"filename", "build.zip"}, {"version", "1"}, {"sha256", sha256_file(zip)}});
  result.installed = tree_of(game);
  const auto record = read_install_record(game);
  if (!record) throw std::runtime_error("the install left no record");
  for (const RecordedFile& file : record->files) result.recorded[file.path] = file.sha256;
  return result;
}

// The index describes Game as the install lays it out: the same paths, wrapped or not, whatever
// stands beside a lone top folder.
TEST(IndexWriter, IndexesTheTreeTheInstallLaysOut) {
  if (!testing_support::symlinks_work(testing_support::TempDir().path()))
    GTEST_SKIP() << "no symbolic links in this build";
  const ZipEntry dir_build{"build/", "", ZipEntry::Kind::folder};
  const ZipEntry exe{"build/Quarnvale.exe", "client", ZipEntry::Kind::file, 0755};
  const ZipEntry level{"build/data/level.pak", "pak"};
  const std::vector<std::pair<const char*, std::vector<ZipEntry>>> archives = {
      {"a lone folder", {dir_build, exe, level}},
      {"a lone folder, no folder entry", {exe, level}},
      {"a .DS_Store file beside it", {dir_build, exe, level, {".DS_Store", "finder"}}},
      {"a .DS_Store folder beside it",
       {dir_build, exe, level, {".DS_Store/", "", ZipEntry::Kind::folder}, {".DS_Store/kept.txt", "kept"}}},
      {"a .DS_Store link beside it", {exe, level, {".DS_Store", "build", ZipEntry::Kind::link}}},
      {"two top folders", {exe, {"other/readme.txt", "r"}}},
      {"a file beside the folder", {exe, {"readme.txt", "r"}}},
      {"a link inside", {exe, level, {"build/level", "data/level.pak", ZipEntry::Kind::link}}},
  };
  for (const auto& [what, entries] : archives) {
    SCOPED_TRACE(what);
    TempDir dir;
    write_zip(dir / "build.zip", entries);
    const IndexAndInstall seen = index_and_install(dir, dir / "build.zip");
    std::set<std::string> indexed;
    std::map<std::string, std::string> digests;
    for (const IndexEntry& entry : seen.index) {
      if (entry.kind != IndexEntry::Kind::folder) indexed.insert(entry.path);
      if (entry.kind == IndexEntry::Kind::file) digests[entry.path] = entry.sha256;
    }
    EXPECT_EQ(indexed, seen.installed);
    EXPECT_EQ(digests, seen.recorded);
  }
}

// The index names each entry as the install lays it out: UTF-8 where flagged, the Unicode path
// field where its CRC matches, else CP437.
TEST(IndexWriter, NamesEntriesAsTheInstallDoes) {
  using testing_support::UTF8_NAME_FLAG;
  TempDir dir;
  testing_support::write_file(
      dir / "build.zip", testing_support::raw_zip({{"Quarnvale.exe", "exe"},
                                                   {"b\x81"
                                                    "cher\\\x8e.txt",
                                                    "cp437"},
                                                   {"caf\xc3\xa9.txt", "flagged", UTF8_NAME_FLAG},
                                                   {"na\xc3\xafve.txt", "unflagged"},
                                                   {"x\x82.txt", "field", 0,
                                                    testing_support::unicode_path_field("x\x82.txt", "ünicode.txt")}}));
  const IndexAndInstall seen = index_and_install(dir, dir / "build.zip");
  std::set<std::string> indexed;
  for (const IndexEntry& entry : seen.index) indexed.insert(entry.path);
  EXPECT_EQ(indexed, (std::set<std::string>{"Quarnvale.exe", "bücher/Ä.txt", "café.txt", "na├»ve.txt", "ünicode.txt"}));
  EXPECT_EQ(indexed, seen.installed);
}

// The index's digests come from the launcher's own inflater, a whole install's from libarchive:
// both must give the same digest for every entry, stored or deflated, of any size.
TEST(IndexWriter, OwnInflaterAndLibarchiveAgreeOnEveryDigest) {
  std::mt19937 random(7);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::vector<ZipEntry> entries = {
      {"empty.bin", ""},
      {"one.bin", "x"},
      {"text.txt", std::string(100000, 'a') + "end"},
      {"noise.bin", noise},
      {"window-edge.bin", noise.substr(0, 65536 + 7)},
      {"mixed.bin", noise.substr(0, 4096) + std::string(300000, 'z') + noise.substr(5000, 70000)},
  };
  for (const char* options : {"zip:compression=store", "zip:compression=deflate"}) {
    SCOPED_TRACE(options);
    TempDir dir;
    write_zip(dir / "build.zip", entries, options);
    const IndexAndInstall seen = index_and_install(dir, dir / "build.zip");
    ASSERT_EQ(seen.index.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const IndexEntry& row = seen.index[i];
      EXPECT_EQ(row.path, entries[i].name);
      EXPECT_EQ(row.method, std::string(options).ends_with("store") ? 0 : 8) << row.path;
      EXPECT_EQ(row.size, static_cast<std::int64_t>(entries[i].data.size())) << row.path;
      EXPECT_EQ(row.sha256, digest_of(entries[i].data)) << row.path;
      EXPECT_EQ(seen.recorded.at(row.path), row.sha256) << row.path;
    }
  }
}

TEST(IndexWriter, RefusesWhatAnUpdateCouldNotLayOut) {
  const std::vector<std::tuple<const char*, std::vector<ZipEntry>, std::string>> cases = {
      {"a name the install refuses", {{"a.txt", "a"}, {"b/../../x.txt", "x"}}, "cannot index the entry"},
      {"a name twice", {{"a.txt", "a"}, {"a.txt", "again"}}, "cannot index a.txt: it appears twice"},
  };
  for (const auto& [what, entries, start] : cases) {
    SCOPED_TRACE(what);
    TempDir dir;
    write_zip(dir / "build.zip", entries);
    EXPECT_TRUE(testing_support::failure_of([&] { index_archive(dir / "build.zip"); }).starts_with(start));
  }
  TempDir dir;
  testing_support::write_file(dir / "not.zip", "no archive at all");
  EXPECT_TRUE(testing_support::failure_of([&] { index_archive(dir / "not.zip"); }).ends_with("holds nothing"));
}

TEST(IndexWriter, NamesTheIndexAfterTheArchive) {
  EXPECT_EQ(index_file_name("/srv/quarnvale-1.0.zip"), "quarnvale-1.0.index.json");
  EXPECT_EQ(index_file_name("build.zip"), "build.index.json");
}

}  // namespace
}  // namespace qv
