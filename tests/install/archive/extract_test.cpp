#include "install/archive/extract.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/contained_path.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "install/archive/entry_path.h"
#include "support/failure_of.h"
#include "support/raw_zip.h"
#include "support/symlinks.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "zip_fixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::write_zip;
using testing_support::ZipEntry;
using Kind = ZipEntry::Kind;

using testing_support::failure_of;

bool is_empty_folder(const fs::path& path) { return fs::is_directory(path) && fs::is_empty(path); }

TEST(UnsafeEntryMessage, TestsEveryHostileName) {
  if (!testing_support::symlinks_work(testing_support::TempDir().path()))
    GTEST_SKIP() << "no symbolic links in this build";
  TempDir dir;
  const fs::path dest = fs::canonical(dir.path()) / "game";
  fs::create_directories(dest);
  fs::create_directories(dir / "gamex");
  // A link already in the folder that leads to a sibling whose name begins like the folder's.
  fs::create_directory_symlink("../gamex", dest / "to-sibling");

  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Quarnvale.exe", std::nullopt},
      {"Bin/Win64/Game.exe", std::nullopt},
      {"Bin\\Win64\\Game.exe", std::nullopt},
      {"Content/", std::nullopt},
      {"a..b/x", std::nullopt},  // two dots inside a longer component are an ordinary name
      {"..hidden", std::nullopt},
      {"./a/./b", std::nullopt},
      {"../x", "Unsafe path in zip: ../x"},
      {"a/../../x", "Unsafe path in zip: a/../../x"},
      {"a/..", "Unsafe path in zip: a/.."},
      {"..\\x", "Unsafe path in zip: ..\\x"},
      {"a\\..\\b", "Unsafe path in zip: a\\..\\b"},
      {"/etc/passwd", "Unsafe path in zip: /etc/passwd"},
      {"\\evil.txt", "Unsafe path in zip: \\evil.txt"},
      {"to-sibling/f.txt", "Unsafe extract path: to-sibling/f.txt"},
#ifdef _WIN32
      {"C:/Windows/x.dll", "Unsafe extract path: C:/Windows/x.dll"},
      {"c:x.dll", "Unsafe extract path: c:x.dll"},
#else
      {"C:/x.dll", std::nullopt},  // an ordinary folder name outside Windows
#endif
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(unsafe_entry_message(dest, name), expected) << name;
}

TEST(IsWithin, ComparesWholeComponents) {
  const std::vector<std::tuple<fs::path, fs::path, bool>> cases = {
      {"/g/game", "/g/game", true},   {"/g/game", "/g/game/a/b", true}, {"/g/game", "/g/game/", true},
      {"/g/game", "/g/gamex", false}, {"/g/game", "/g/gamex/a", false}, {"/g/game", "/g", false},
  };
  for (const auto& [folder, path, expected] : cases) EXPECT_EQ(is_within(folder, path), expected) << path;
}

TEST(SafeExtractZip, ExtractsEveryMethodAndZip64) {
  const std::string data = testing_support::fixture_text();
  TempDir dir;
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> archives = {
      {"stored",
       [&](const fs::path& p) {
         write_zip(p, {{"a/f.txt", data}}, "zip:compression=store");
       }},
      {"deflate",
       [&](const fs::path& p) {
         write_zip(p, {{"a/f.txt", data}}, "zip:compression=deflate");
       }},
      {"zip64",
       [&](const fs::path& p) {
         write_zip(p, {{"a/f.txt", data}}, "zip:zip64");
       }},
      {"bzip2", [&](const fs::path& p) { write_file(p, testing_support::BZIP2_ZIP); }},
      {"lzma", [&](const fs::path& p) { write_file(p, testing_support::LZMA_ZIP); }},
  };
  for (const auto& [method, make] : archives) {
    make(dir / (method + ".zip"));
    safe_extract_zip(dir / (method + ".zip"), dir / method);
    EXPECT_EQ(read_file(dir / method / "a" / "f.txt"), data) << method;
  }
}

TEST(SafeExtractZip, ExtractsFoldersFilesAndModes) {
  TempDir dir;
  write_zip(dir / "g.zip", {
                               {"Game/", "", Kind::folder},
                               {"Game/Quarnvale.sh", "#!/bin/sh\n", Kind::file, 0755},
                               {"Game\\Content\\pak.bin", "pak"},  // "\" separates folders
                               {"a..b/x", "x"},
                               {"Game/readme.txt", "new"},
                           });
  write_file(dir / "out" / "Game" / "readme.txt", "old and longer");
  write_file(dir / "g2.zip", testing_support::raw_zip({{"./", ""}, {"./top.txt", "top"}}));  // as bsdtar writes "."
  safe_extract_zip(dir / "g2.zip", dir / "out");
  EXPECT_EQ(read_file(dir / "out" / "top.txt"), "top");
  safe_extract_zip(dir / "g.zip", dir / "out");
  EXPECT_EQ(read_file(dir / "out" / "Game" / "Content" / "pak.bin"), "pak");
  EXPECT_EQ(read_file(dir / "out" / "a..b" / "x"), "x");
  EXPECT_EQ(read_file(dir / "out" / "Game" / "readme.txt"), "new");
#ifndef _WIN32
  // Windows keeps no executable bit of a file's own.
  const auto perms = fs::status(dir / "out" / "Game" / "Quarnvale.sh").permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(perms & fs::perms::owner_exec & fs::status(dir / "out" / "Game" / "readme.txt").permissions(),
            fs::perms::none);
#endif
}

TEST(SafeExtractZip, UnsafeEntryStopsEverythingBeforeWriting) {
  const std::vector<std::pair<std::vector<ZipEntry>, std::string>> cases = {
      {{{"a.txt", "a"}, {"b/", "", Kind::folder}, {"b/c.txt", "c"}, {"b/../../evil.txt", "!"}, {"d.txt", "d"}},
       "Unsafe path in zip: b/../../evil.txt"},
      {{{"a.txt", "a"}, {"\\evil.txt", "!"}}, "Unsafe path in zip: \\evil.txt"},
      {{{"a.txt", "a"}, {"/tmp/evil.txt", "!"}}, "Unsafe path in zip: /tmp/evil.txt"},
      // Links may only point inside, and nothing may be written through one.
      {{{"lib.so", "../../../etc/passwd", Kind::link}}, "Unsafe extract path: lib.so"},
      {{{"lib.so", "/etc/passwd", Kind::link}}, "Unsafe extract path: lib.so"},
      {{{"here", ".", Kind::link}, {"escape", "here/../outside", Kind::link}}, "Unsafe extract path: escape"},
      {{{"sub/", "", Kind::folder}, {"via", "sub", Kind::link}, {"via/f.txt", "!"}}, "Unsafe extract path: via/f.txt"},
  };
  for (const auto& [entries, expected] : cases) {
    TempDir dir;
    write_zip(dir / "g.zip", entries);
    EXPECT_EQ(failure_of([&] { safe_extract_zip(dir / "g.zip", dir / "out"); }), expected);
    EXPECT_TRUE(is_empty_folder(dir / "out")) << expected;
  }
}

// A link the destination holds already is never written through, whether or not the archive makes
// links of its own.
TEST(SafeExtractZip, LinkInTheDestinationIsNeverWrittenThrough) {
  if (!testing_support::symlinks_work(testing_support::TempDir().path()))
    GTEST_SKIP() << "no symbolic links in this build";
  for (const bool archive_has_links : {false, true}) {
    TempDir dir;
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "out");
    fs::create_directory_symlink("../outside", dir / "out" / "to-outside");
    std::vector<ZipEntry> entries = {{"a.txt", "a"}, {"to-outside/f.txt", "!"}};
    if (archive_has_links) entries.push_back({"lib.so", "a.txt", Kind::link});
    write_zip(dir / "g.zip", entries);
    EXPECT_EQ(failure_of([&] { safe_extract_zip(dir / "g.zip", dir / "out"); }),
              "Unsafe extract path: to-outside/f.txt");
    EXPECT_TRUE(is_empty_folder(dir / "outside"));
    EXPECT_FALSE(fs::exists(dir / "out" / "a.txt"));
  }
}

TEST(SafeExtractZip, LinksInsideTheFolderAreKept) {
  if (!testing_support::symlinks_work(testing_support::TempDir().path()))
    GTEST_SKIP() << "no symbolic links in this build";
  TempDir dir;
  write_zip(
      dir / "g.zip",
      {{"lib/libgame.so.1", "elf"}, {"lib/libgame.so", "libgame.so.1", Kind::link}, {"bin/lib", "../lib", Kind::link}});
  safe_extract_zip(dir / "g.zip", dir / "out");
  EXPECT_EQ(fs::read_symlink(dir / "out" / "lib" / "libgame.so"), "libgame.so.1");
  EXPECT_EQ(read_file(dir / "out" / "bin" / "lib" / "libgame.so"), "elf");
}

TEST(SafeExtractZip, DamagedArchivesFailWithTheReadersMessage) {
  TempDir dir;
  write_file(dir / "not.zip", "this is not an archive at all");
  EXPECT_FALSE(failure_of([&] { safe_extract_zip(dir / "not.zip", dir / "out1"); }).empty());
  EXPECT_TRUE(is_empty_folder(dir / "out1"));

  const std::string payload(4000, 'Q');
  write_zip(dir / "crc.zip", {{"first.txt", "fine"}, {"second.txt", payload}}, "zip:compression=store");
  std::string bytes = read_file(dir / "crc.zip");
  bytes[bytes.find(payload) + 100] = 'R';
  write_file(dir / "crc.zip", bytes);
  const std::string text = failure_of([&] { safe_extract_zip(dir / "crc.zip", dir / "out2"); });
  EXPECT_NE(text.find("CRC"), std::string::npos) << text;
  EXPECT_EQ(read_file(dir / "out2" / "first.txt"), "fine");  // entries before the bad one stay
}

// Names beyond ASCII, as the archive says they are UTF-8 (its flag, or the Unicode path field beside
// a name in the archiver's code page), extract under those names in any locale: this test program
// runs in the "C" locale, as the command line does.
TEST(SafeExtractZip, NamesThatSayTheyAreUtf8ExtractInAnyLocale) {
  using testing_support::unicode_path_field;
  using testing_support::UTF8_NAME_FLAG;
  const std::vector<std::pair<testing_support::RawEntry, std::string>> cases = {
      {{"café Жук 漢字 😀.txt", "x", UTF8_NAME_FLAG}, "café Жук 漢字 😀.txt"},
      {{"caf\x82.txt", "x", 0, unicode_path_field("caf\x82.txt", "café.txt")}, "café.txt"},
  };
  for (const auto& [entry, name] : cases) {
    TempDir dir;
    write_file(dir / "g.zip", testing_support::raw_zip({entry}));
    safe_extract_zip(dir / "g.zip", dir / "out");
    EXPECT_EQ(read_file(dir / "out" / path_from_utf8(name)), "x") << name;
  }
}

// Names that denote the destination itself, or that cannot be read as the UTF-8 they claim to be,
// must never turn the destination into a file; with the folder already filled, the failure names
// the entry and every file stays as it was.
TEST(SafeExtractZip, NamesThatAreNoPlaceFailAndKeepTheFolder) {
  using testing_support::raw_zip;
  using testing_support::UTF8_NAME_FLAG;
  const std::vector<std::pair<testing_support::RawEntry, std::string>> cases = {
      {{".", "x"}, "Unsafe path in zip: ."},
      {{"", "x"}, "Unsafe path in zip: "},
      {{"a/.", "x"}, "Unsafe path in zip: a/."},
      {{"\xff\xfe.txt", "x", UTF8_NAME_FLAG}, "Unsafe path in zip: \xef\xbf\xbd\xef\xbf\xbd.txt"},
      {{"Content/\xc3(.pak", "x", UTF8_NAME_FLAG}, "Unsafe path in zip: Content/\xef\xbf\xbd(.pak"},
  };
  for (const bool filled : {false, true}) {
    for (const auto& [entry, expected] : cases) {
      TempDir dir;
      write_file(dir / "g.zip", raw_zip({{"fine.txt", "fine"}, entry}));
      if (filled) write_file(dir / "out" / "kept.txt", "kept");
      EXPECT_EQ(failure_of([&] { safe_extract_zip(dir / "g.zip", dir / "out"); }), expected) << entry.name;
      ASSERT_TRUE(fs::is_directory(dir / "out")) << entry.name;
      if (filled) {
        EXPECT_EQ(read_file(dir / "out" / "kept.txt"), "kept");
      }
      EXPECT_FALSE(fs::exists(dir / "out" / "fine.txt")) << entry.name;
    }
  }
}

TEST(SafeExtractZip, WriteFailuresNameTheEntry) {
  TempDir dir;
  write_zip(dir / "g.zip", {{"a.txt", "a"}, {"Content", "a file where a full folder stands"}});
  write_file(dir / "out" / "Content" / "pak.bin", "pak");
  const std::string text = failure_of([&] { safe_extract_zip(dir / "g.zip", dir / "out"); });
  EXPECT_TRUE(text.starts_with("Cannot extract Content: ")) << text;
  EXPECT_EQ(read_file(dir / "out" / "Content" / "pak.bin"), "pak");
}

// End records whose directory lies past the end of the file, or whose offset and size wrap around,
// fail as a damaged archive at once, before anything the size of their claim is allocated.
TEST(SafeExtractZip, EndRecordsThatLieFailCleanly) {
  using testing_support::raw_zip64;
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> claims = {
      {std::uint64_t{1} << 63, std::uint64_t{1} << 63},            // the sum wraps to 0
      {-(std::uint64_t{1} << 40), std::uint64_t{1} << 40},         // likewise, with a size that can be asked for
      {-(std::uint64_t{1} << 40), (std::uint64_t{1} << 40) + 60},  // the sum wraps into the file
      {0, std::uint64_t{1} << 63},
      {~std::uint64_t{0}, 1},
      {1000, 46},  // past the end
  };
  for (const auto& [offset, size] : claims) {
    TempDir dir;
    write_file(dir / "g.zip", raw_zip64({{"a.txt", "a"}}, offset, size));
    write_file(dir / "out" / "kept.txt", "kept");
    try {
      safe_extract_zip(dir / "g.zip", dir / "out");
      ADD_FAILURE() << "no failure for " << offset << "+" << size;
    } catch (const Failure& failure) {
      EXPECT_FALSE(std::string(failure.what()).empty());
    }
    EXPECT_EQ(read_file(dir / "out" / "kept.txt"), "kept");
  }
}

TEST(SafeExtractZip, OnlyTheZipFormatItselfIsReadAndNoProgramStarts) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-ins for outside programs are shell scripts found on PATH";
#else
  TempDir dir;
  // Stand-ins for the outside programs some filters run: each leaves a mark when started.
  const fs::path programs = dir / "bin";
  const fs::path mark = dir / "a program ran";
  for (const char* name : {"lrzip", "lzop", "grzip", "lz4", "zstd", "gzip", "bzip2", "xz"}) {
    write_file(programs / name, "#!/bin/sh\ntouch '" + mark.string() + "'\n");
    fs::permissions(programs / name, fs::perms::owner_all);
  }
  write_zip(dir / "inner.zip", {{"big.bin", std::string(100000, 'x')}});
  ASSERT_EQ(
      std::system(("gzip -c '" + (dir / "inner.zip").string() + "' > '" + (dir / "wrapped").string() + "'").c_str()),
      0);
  const std::string saved_path = std::getenv("PATH");
  setenv("PATH", (programs.string() + ":" + saved_path).c_str(), 1);

  const std::vector<std::pair<const char*, std::string>> cases = {
      {"gzip around a zip", read_file(dir / "wrapped")},
      {"lrzip", "LRZI\x00\x06" + std::string(64, '\0')},
      {"lzop", std::string("\x89LZO\0\r\n\x1a\n", 9) + std::string(64, '\0')},
      {"grzip", std::string("GRZipII\0\x02\x04:)", 12) + std::string(64, '\0')},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    write_file(dir / "download.zip", bytes);
    EXPECT_THROW(safe_extract_zip(dir / "download.zip", dir / (std::string("out-") + what)), Failure);
    EXPECT_FALSE(fs::exists(dir / (std::string("out-") + what) / "big.bin"));
  }
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_FALSE(fs::exists(mark));
#endif
}

TEST(SafeExtractZip, NamesTooDeepOrTooLongAreRefusedAndSizesComeFromTheSameReading) {
  TempDir dir;
  std::string at_the_limit;
  for (std::size_t level = 1; level < MAX_ENTRY_DEPTH; ++level) at_the_limit += "d/";
  const std::string too_deep = at_the_limit + "d/f";
  const std::string too_long = std::string(MAX_ENTRY_NAME_BYTES - 1, 'n') + "/f";
  for (const auto& name : {too_deep, too_long}) {
    write_zip(dir / "hostile.zip", {{"ok.txt", "fine"}, {name, "x"}});
    EXPECT_EQ(failure_of([&] { safe_extract_zip(dir / "hostile.zip", dir / "out"); }), "Unsafe path in zip: " + name);
    EXPECT_TRUE(is_empty_folder(dir / "out"));
  }

  write_zip(dir / "deep.zip", {{at_the_limit + "f", "12345"}, {"top.txt", "123"}});
  std::int64_t stated = -1;
  std::int64_t entries = -1;
  safe_extract_zip(dir / "deep.zip", dir / "out", nullptr, [&](std::int64_t bytes, std::int64_t count) {
    stated = bytes;
    entries = count;
  });
  EXPECT_EQ(read_file(dir / "out" / path_from_utf8(at_the_limit + "f")), "12345");
  EXPECT_EQ(stated, 8);
  EXPECT_EQ(entries, 2);
}

TEST(SafeExtractZip, CancelledBetweenEntries) {
  TempDir dir;
  write_zip(dir / "g.zip", {{"a.txt", "a"}, {"b.txt", "b"}});
  CancelFlag cancel{true};
  EXPECT_THROW(safe_extract_zip(dir / "g.zip", dir / "out", &cancel), Cancelled);
  EXPECT_TRUE(is_empty_folder(dir / "out"));
}

// A large entry stops at the next block once the flag is set, not at its end.
TEST(SafeExtractZip, CancelledInsideAnEntry) {
  TempDir dir;
  write_zip(dir / "g.zip", {{"big.bin", std::string(std::size_t{128} << 20, '\0')}});
  CancelFlag cancel{false};
  std::atomic<bool> over{false};
  std::thread closer([&] {
    while (!over && !fs::exists(dir / "out" / "big.bin")) std::this_thread::yield();
    cancel = true;
  });
  EXPECT_THROW(safe_extract_zip(dir / "g.zip", dir / "out", &cancel), Cancelled);
  over = true;
  closer.join();
}

}  // namespace
}  // namespace qv
