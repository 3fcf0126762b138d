// Extraction into an empty folder writes with what it made itself (FreshTreeWriter); into a folder
// that holds anything, with libarchive's writer. Both must lay out the same tree.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/path_text.h"
#include "install/archive/extract.h"
#include "install/archive/fresh_tree_writer.h"
#include "support/raw_zip.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::write_zip;
using testing_support::ZipEntry;
using Kind = ZipEntry::Kind;

constexpr std::int64_t ARCHIVE_TIME = 1700000000;  // every test archive's entries carry it

// What a tree holds, as the player sees it: each path's kind, permission bits, content or link
// target, and whether its time is the archive's (a folder the archive did not list has its own).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> seen;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string key = generic_path_to_utf8(item.path().lexically_relative(root));
    if (key == "unrelated.txt") continue;
#ifdef _WIN32
    // Windows has no mode bits of a file's own: its kind, its read-only flag and its time.
    const fs::file_status status = fs::symlink_status(item.path());
    const auto time = std::chrono::file_clock::to_sys(fs::last_write_time(item.path()));
    std::string text =
        std::to_string(static_cast<int>(status.type())) + " " + std::to_string(static_cast<int>(status.permissions())) +
        (std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count() == ARCHIVE_TIME ? " archive time "
                                                                                                   : " now ");
    if (status.type() == fs::file_type::regular) text += read_file(item.path());
#else
    struct stat status {};
    ::lstat(item.path().c_str(), &status);
    std::string text = std::to_string(status.st_mode) + (status.st_mtime == ARCHIVE_TIME ? " archive time " : " now ");
    if (S_ISREG(status.st_mode)) text += read_file(item.path());
    if (S_ISLNK(status.st_mode)) text += fs::read_symlink(item.path()).string();
#endif
    seen[key] = text;
  }
  return seen;
}

// More files than are ever left open at once while others are closed (Windows closes them on
// threads of their own), in a few folders.
std::vector<ZipEntry> many_files() {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 300; ++i) entries.push_back({"d" + std::to_string(i % 7) + "/f" + std::to_string(i), "x"});
  return entries;
}

std::string random_bytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

TEST(FreshExtract, AnEmptyFolderGetsTheTreeAFilledOneGets) {
  const std::vector<std::pair<std::string, std::vector<ZipEntry>>> archives = {
      {"files and modes",
       {{"Game/Quarnvale.sh", "#!/bin/sh\n", Kind::file, 0755},
        {"Game/Content/Paks/pak0.pak", "pak"},
        {"Game\\Config\\a.ini", "x=1"},
        {"Game/empty.txt", ""},
        {"Game/private.txt", "p", Kind::file, 0600}}},
      {"folders listed before and after their files",
       {{"Game/", "", Kind::folder},
        {"Game/a/f.txt", "f"},
        {"Game/a/", "", Kind::folder},
        {"Game/b/", "", Kind::folder},
        {"Game/b/c/", "", Kind::folder}}},
      {"links inside",
       {{"lib/libgame.so.1", "elf"},
        {"lib/libgame.so", "libgame.so.1", Kind::link},
        {"bin/lib", "../lib", Kind::link}}},
      {"a name given twice: the last wins", {{"a.txt", "first"}, {"b/c.txt", "c"}, {"a.txt", "second"}}},
      {"a large file hashed beside the writing", {{"big.bin", random_bytes(3 << 20)}, {"small.txt", "s"}}},
      {"many files", many_files()},
  };
  for (const auto& [what, entries] : archives) {
    SCOPED_TRACE(what);
    TempDir dir;
    write_zip(dir / "g.zip", entries);
    write_file(dir / "filled" / "unrelated.txt", "already there");
    const ExtractedTree fresh = safe_extract_zip(dir / "g.zip", dir / "fresh");
    const ExtractedTree filled = safe_extract_zip(dir / "g.zip", dir / "filled");
    EXPECT_EQ(snapshot(dir / "fresh"), snapshot(dir / "filled"));
    EXPECT_EQ(fresh.digests, filled.digests);
    EXPECT_EQ(fresh.links, filled.links);
    EXPECT_FALSE(fresh.digests.empty());
  }
}

// "." and "./" name the folder itself, as bsdtar writes them.
TEST(FreshExtract, EntriesNamingTheFolderItselfAreSkipped) {
  TempDir dir;
  write_file(dir / "g.zip", testing_support::raw_zip({{"./", ""}, {"./top.txt", "top"}, {"./sub/f.txt", "f"}}));
  const ExtractedTree tree = safe_extract_zip(dir / "g.zip", dir / "out");
  EXPECT_EQ(read_file(dir / "out" / "top.txt"), "top");
  EXPECT_EQ(read_file(dir / "out" / "sub" / "f.txt"), "f");
  EXPECT_EQ(tree.digests.size(), 2u);
}

TEST(FreshTreeFits, OnlyNamesGivenOnceAndNoneBelowAFile) {
  using Keys = std::vector<std::pair<std::string_view, bool>>;
  const std::vector<std::pair<Keys, bool>> cases = {
      {{}, true},
      {{{"a", true}, {"a/b", false}, {"a/c", true}, {"a/c/d", false}}, true},
      {{{"a/b", false}, {"a", true}}, true},  // a folder listed after what it holds
      {{{"ab", false}, {"a/b", false}}, true},
      {{{"a", false}, {"a", false}}, false},
      {{{"a", true}, {"a", true}}, false},
      {{{"a", false}, {"a/b", false}}, false},
      {{{"a/b/c", false}, {"a", false}}, false},
  };
  for (const auto& [keys, fits] : cases) EXPECT_EQ(fresh_tree_fits(keys), fits) << keys.size();
}

}  // namespace
}  // namespace qv
