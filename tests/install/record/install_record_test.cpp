#include "install/record/install_record.h"

#include <gtest/gtest.h>

#include <chrono>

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
  }
}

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
