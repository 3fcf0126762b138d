#include "install/record/install_record.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "core/path_text.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;
using namespace std::chrono_literals;

// A time on a whole two-second tick, as FAT keeps them, a while ago.
fs::file_time_type coarse_time() {
  const auto now = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
  return now - 60s - (now.time_since_epoch() % 2s);
}

std::int64_t ticks_of(fs::file_time_type time) { return static_cast<std::int64_t>(time.time_since_epoch().count()); }

// The racy rule on a file system with coarse times: a file is trusted by size and time only when
// its time is before the record's own, so a change made within the record's tick is never trusted.
TEST(InstallRecord, TrustsATimeOnlyWhenItIsBeforeTheRecordsOwn) {
  struct Case {
    const char* what;
    fs::file_time_type::duration record_after;   // the record's time after the file's
    const char* content_then;                    // what the file holds when it is looked at
    fs::file_time_type::duration changed_after;  // its time then, after the one recorded
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"record in a later tick, file untouched", 2s, "recorded", 0s, true},
#ifndef _WIN32
      // MinGW's library sets file times in whole seconds, so this row cannot be set up there.
      {"a later tick of a finer clock", 10ms, "recorded", 0s, true},
#endif
      {"record in the file's own tick", 0s, "recorded", 0s, false},
      {"same-size change within the record's tick", 0s, "RECORDED", 0s, false},
      {"same-size change in a later tick", 2s, "RECORDED", 2s, false},
      {"other size, same time", 2s, "recorded and more", 0s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path game = dir / "Game";
    const fs::path file = game / "data" / "a.txt";
    write_file(file, "recorded");
    const fs::file_time_type written = coarse_time();
    fs::last_write_time(file, written);
    write_install_record(game, {{"data/a.txt", 8, ticks_of(written), std::string(64, 'a')}});
    fs::last_write_time(game / INSTALL_RECORD_FILE, written + c.record_after);
    write_file(file, c.content_then);
    fs::last_write_time(file, written + c.changed_after);

    const auto record = read_install_record(game);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->files.size(), 1u);
    EXPECT_EQ(still_as_recorded(game, record->files.front(), record->recorded_at), c.trusted);
    RealFolders folders(game);
    EXPECT_EQ(still_as_recorded(folders, record->files.front(), record->recorded_at), c.trusted);
  }
}

// The look that asks about each folder once trusts exactly what the look at every component trusts:
// nothing reached through a link or below a file, whatever was asked before.
TEST(InstallRecord, FoldersLookedAtOnceTrustWhatEveryComponentTrusts) {
  TempDir dir;
  const fs::path game = dir / "Game";
  const fs::file_time_type written = coarse_time();
  std::vector<RecordedFile> files;
  for (const char* path : {"a.txt", "data/b.txt", "data/deep/c.txt", "other/d.txt", "linked/e.txt"}) {
    write_file(game / path_from_utf8(path), "12345");
    fs::last_write_time(game / path_from_utf8(path), written);
    files.push_back({path, 5, ticks_of(written), std::string(64, 'a')});
  }
  write_install_record(game, files);
  fs::last_write_time(game / INSTALL_RECORD_FILE, written + 2s);
  files.push_back({"a.txt/inside.txt", 5, ticks_of(written), std::string(64, 'a')});  // below a file
  files.push_back({"missing/f.txt", 5, ticks_of(written), std::string(64, 'a')});
#ifndef _WIN32
  // A folder replaced by a link to a copy of itself: its files are no longer Game's.
  fs::rename(game / "linked", dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", game / "linked");
#endif
  const auto record = read_install_record(game);
  ASSERT_TRUE(record);
  RealFolders folders(game);
  for (const RecordedFile& file : files) {
    EXPECT_EQ(still_as_recorded(folders, file, record->recorded_at), still_as_recorded(game, file, record->recorded_at))
        << file.path;
  }
  EXPECT_TRUE(still_as_recorded(folders, files[2], record->recorded_at));
  EXPECT_FALSE(still_as_recorded(folders, files[5], record->recorded_at));
#ifndef _WIN32
  EXPECT_FALSE(still_as_recorded(folders, files[4], record->recorded_at));
#endif
}

#ifndef _WIN32
// A time the system gives in seconds and nanoseconds counts as the ticks modification_ticks reads.
TEST(InstallRecord, UnixTimesCountInTheLibrarysTicks) {
  TempDir dir;
  write_file(dir / "f.txt", "x");
  const std::string path = (dir / "f.txt").native();
  for (const std::int64_t seconds :
       {std::int64_t{0}, std::int64_t{1700000000}, std::int64_t{-86400} * 365 * 60, std::int64_t{4102444800}}) {
    const timespec both[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), both, 0), 0);
    const auto ticks = ticks_of_unix_time(seconds, 123456789);
    ASSERT_TRUE(ticks) << seconds;
    EXPECT_EQ(ticks, modification_ticks(dir / "f.txt")) << seconds;
  }
  EXPECT_FALSE(ticks_of_unix_time(INT64_MAX / 2, 0));
}
#endif

TEST(InstallRecord, ReadsBackEveryNameTheInstallWrites) {
  TempDir dir;
  std::vector<RecordedFile> files = {{"Quarnvale.exe", 6, 1, std::string(64, '1'), true},
                                     {"data/naïve ✓, [with] commas.txt", 0, 2, std::string(64, '2'), false}};
#ifndef _WIN32
  // Names Windows cannot hold.
  files.push_back({"data/12:30 notes.txt", 5, 4, std::string(64, '4')});
  files.push_back({"data/\"quoted\".txt", 3, 3, std::string(64, '3')});
#endif
  fs::create_directory(dir / "Game");
  write_install_record(dir / "Game", files);
  const auto record = read_install_record(dir / "Game");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->files, files);
}

TEST(InstallRecord, RefusesARecordThatLeadsOutsideGameOrIsDamaged) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a path out of Game", R"({"format": 1, "recorded_at": 5, "files": [
         {"path": "../outside.txt", "size": 1, "mtime": 1, "sha256": "aa"}]})"},
      {"an absolute path", R"({"format": 1, "recorded_at": 5, "files": [
         {"path": "/etc/hostname", "size": 1, "mtime": 1, "sha256": "aa"}]})"},
      {"a size that is no whole number", R"({"format": 1, "recorded_at": 5, "files": [
         {"path": "a.txt", "size": 1.5, "mtime": 1, "sha256": "aa"}]})"},
      {"a size beyond int64", R"({"format": 1, "recorded_at": 5, "files": [
         {"path": "a.txt", "size": 18446744073709551615, "mtime": 1, "sha256": "aa"}]})"},
      {"a time as text", R"({"format": 1, "recorded_at": 5, "files": [
         {"path": "a.txt", "size": 1, "mtime": "1", "sha256": "aa"}]})"},
      {"a row's size with an exponent", "{\"format\": 2, \"files\": [\n[\"a.txt\", 1e3, 1, \"aa\"]\n]}\n"},
      {"a row's time beyond int64", "{\"format\": 2, \"files\": [\n[\"a.txt\", 1, 9223372036854775808, \"aa\"]\n]}\n"},
      {"cut short", R"({"format": 1, "recorded_at": 5, "files": [{)"},
      {"an unknown format", R"({"format": 99, "recorded_at": 5, "files": []})"},
      {"a row out of Game", "{\"format\": 2, \"files\": [\n[\"../outside.txt\", 1, 1, \"aa\"]\n]}\n"},
      {"a row cut short", "{\"format\": 2, \"files\": [\n[\"a.txt\", 1, 1]\n]}\n"},
      {"rows without their comma", "{\"format\": 2, \"files\": [\n[\"a\", 1, 1, \"aa\"]\n[\"b\", 1, 1, \"aa\"]\n]}\n"},
      {"no end", "{\"format\": 2, \"files\": [\n[\"a.txt\", 1, 1, \"aa\"]\n"},
      {"a line longer than any row", "{\"format\": 2, \"files\": [\n" + std::string(1 << 20, ' ') + "\n]}\n"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    TempDir dir;
    write_file(dir / "Game" / INSTALL_RECORD_FILE, text);
    EXPECT_FALSE(read_install_record(dir / "Game"));
  }
}

// Players have records of the first format on disk; they stay good for the next update.
TEST(InstallRecord, ReadsTheFirstFormat) {
  TempDir dir;
  write_file(dir / "Game" / INSTALL_RECORD_FILE, R"({
  "format": 1,
  "recorded_at": 7,
  "files": [
    {
      "path": "data/a.txt",
      "size": 1,
      "mtime": 3,
      "sha256": "aa"
    }
  ]
})");
  const auto record = read_install_record(dir / "Game");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->files, (std::vector<RecordedFile>{{"data/a.txt", 1, 3, "aa"}}));
}

}  // namespace
}  // namespace qv
