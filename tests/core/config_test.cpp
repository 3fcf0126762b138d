#include "core/config.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/errors.h"
#include "core/path_text.h"
#include "support/symlinks.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

const char* const DEFAULT_FILE =
    "{\n"
    "  \"auth_url\": \"http://127.0.0.1:8787\",\n"
    "  \"game_host\": \"127.0.0.1\",\n"
    "  \"game_port\": 8788,\n"
    "  \"game_health_url\": \"http://127.0.0.1:8789/health\",\n"
    "  \"patches_url\": \"http://127.0.0.1:8790\",\n"
    "  \"client_exe\": \"\",\n"
    "  \"client_args_extra\": [],\n"
    "  \"last_username\": \"\",\n"
    "  \"remember_username\": true,\n"
    "  \"remember_server\": true,\n"
    "  \"installed_version\": \"\",\n"
    "  \"product\": \"Quarnvale\"\n"
    "}";

class LoadConfig : public testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path config = dir / "config.json";
  std::filesystem::path example = dir / "config.example.json";
  std::vector<ConfigNotice> notices;

  Json load() { return load_config(config, &notices, example); }
};

TEST_F(LoadConfig, FirstStartWritesTheTwelveDefaults) {
  EXPECT_EQ(load(), default_config());
  EXPECT_EQ(read_file(config), with_platform_newlines(DEFAULT_FILE));
  EXPECT_TRUE(notices.empty());
}

TEST_F(LoadConfig, SeedReplacesDefaultsAndAppendsItsOwnKeys) {
  write_file(example, R"({"extra": 1, "game_host": "gamebox"})");
  const auto other = dir / "sub" / "x.json";
  std::filesystem::create_directories(other.parent_path());
  const Json record = load_config(other, &notices, example);
  EXPECT_EQ(record["game_host"], "gamebox");
  EXPECT_EQ(std::prev(record.end()).key(), "extra");
  EXPECT_EQ(decode_json_body(read_file(other)), record);
}

TEST_F(LoadConfig, ExistingFileIsMergedAndNotRewritten) {
  const std::string bytes = "\xEF\xBB\xBF{\"zzz\": [1], \"game_port\": 9000, \"last_username\": \"\\u00e9\"}";
  write_file(config, bytes);
  const Json record = load();
  EXPECT_EQ(record["game_port"], 9000);
  EXPECT_EQ(record["last_username"], "\xC3\xA9");
  EXPECT_EQ(record.size(), 13u);
  EXPECT_EQ(std::prev(record.end()).key(), "zzz");
  EXPECT_EQ(read_file(config), bytes);

  save_config(config, record);  // the next save drops the mark and writes all keys in order
  const std::string saved = read_file(config);
  EXPECT_TRUE(saved.starts_with(with_platform_newlines("{\n  \"auth_url\"")));
  EXPECT_NE(saved.find("\"last_username\": \"\\u00e9\""), std::string::npos);
  EXPECT_TRUE(saved.ends_with(with_platform_newlines("\"zzz\": [\n    1\n  ]\n}")));
}

TEST_F(LoadConfig, BlankFileGivesDefaultsAndStaysUntouched) {
  for (const char* blank : {"", "   \n", "\xEF\xBB\xBF"}) {
    write_file(config, blank);
    EXPECT_EQ(load(), default_config());
    EXPECT_EQ(read_file(config), blank);
  }
}

TEST_F(LoadConfig, DamagedFileIsKeptAsideNeverOverwritingAnEarlierOne) {
  write_file(config.string() + ".broken", "earlier");
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const char* const kept_as[] = {".broken.1", ".broken.2", ".broken.3", ".broken.4", ".broken.5"};
  int n = 0;
  for (const std::string& damaged : {std::string("{not json"), std::string("[1, 2]"), std::string("{\"a\": \"\xFF\"}"),
                                     std::string("{\"game_port\": 1e400}"), deep}) {
    notices.clear();
    write_file(config, damaged);
    EXPECT_EQ(load(), default_config()) << damaged.substr(0, 40);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].message, std::string("The settings file config.json was damaged and could not be read, so the "
                                              "launcher started with default settings. The old file was kept beside "
                                              "it as config.json") +
                                      kept_as[n] + ".");
    EXPECT_NE(notices[0].detail.find(config.string() + kept_as[n++]), std::string::npos) << notices[0].detail;
    EXPECT_EQ(read_file(config), with_platform_newlines(DEFAULT_FILE));
  }
  EXPECT_EQ(read_file(config.string() + ".broken"), "earlier");
  EXPECT_EQ(read_file(config.string() + ".broken.1"), "{not json");
  EXPECT_EQ(read_file(config.string() + ".broken.3"), "{\"a\": \"\xFF\"}");
  EXPECT_EQ(read_file(config.string() + ".broken.4"), "{\"game_port\": 1e400}");
  EXPECT_EQ(read_file(config.string() + ".broken.5"), deep);
}

TEST_F(LoadConfig, DamagedSeedIsSkipped) {
  write_file(example, "{oops");
  EXPECT_EQ(load(), default_config());
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_EQ(read_file(example), "{oops");
}

// The player reads plain words, and nothing of the damaged file: the parser's report quotes it (a
// user name, a secret), so it is shown nowhere, nor are the parser's own words.
TEST_F(LoadConfig, NothingOfADamagedFileIsShown) {
  const std::string canary = "Zq7-canary-Secret";
  write_file(config, "{\"username\": \"" + canary + "\", b");
  write_file(example, "{\"password\": \"" + canary);
  load();
  ASSERT_EQ(notices.size(), 2u);
  for (const ConfigNotice& notice : notices) {
    std::ostringstream stream;
    stream << notice;
    EXPECT_EQ(stream.str().find(canary), std::string::npos) << stream.str();
    EXPECT_EQ(stream.str().find("json.exception"), std::string::npos) << stream.str();
    EXPECT_NE(stream.str().find("it is not valid JSON"), std::string::npos) << stream.str();
    EXPECT_EQ(stream.str(), notice.message + (notice.detail.empty() ? "" : "\n" + notice.detail));
  }
}

TEST_F(LoadConfig, UnwritableFolderLeavesDefaultsInMemory) {
  write_file(dir / "a-file", "");
  config = dir / "a-file" / "config.json";
  EXPECT_EQ(load(), default_config());
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(LoadConfig, AFolderIsNeverRenamedNorWrittenInto) {
  std::filesystem::create_directories(config / "inside");
  EXPECT_EQ(load(), default_config());
  ASSERT_EQ(notices.size(), 1u);
  const std::string sentence =
      "The settings cannot be saved to " + path_to_utf8(config) + ": it is a folder, not a regular file.";
  EXPECT_EQ(notices[0].message, sentence + " The launcher runs with default settings.");
  try {
    save_config(config, default_config());
    ADD_FAILURE() << "saved over a folder";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), sentence);
  }
  EXPECT_TRUE(std::filesystem::is_directory(config / "inside"));
  EXPECT_FALSE(std::filesystem::exists(config.string() + ".broken"));
}

TEST_F(LoadConfig, AMissingFolderIsNotMade) {
  config = dir / "missing" / "deeper" / "config.json";
  EXPECT_EQ(load(), default_config());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].message, "The settings cannot be saved to " + path_to_utf8(config) + ": the folder " +
                                    path_to_utf8(config.parent_path()) +
                                    " does not exist. The launcher runs with default settings.");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_THROW(save_config(config, default_config()), Failure);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Dotfile managers keep the settings elsewhere and link them in: the link stays, its file changes.
TEST_F(LoadConfig, ALinkStaysALinkAndItsFileTakesTheSettings) {
  if (!testing_support::symlinks_work(dir.path())) GTEST_SKIP() << "no symbolic links in this build";
  const auto kept = dir / "dotfiles" / "launcher.json";
  write_file(kept, "{\"game_host\": \"example.org\"}");
  std::filesystem::create_symlink(std::filesystem::path("dotfiles") / "launcher.json", config);
  Json record = load();
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(record["game_host"], "example.org");
  record["game_host"] = "example.net";
  save_config(config, record);
  EXPECT_TRUE(std::filesystem::is_symlink(config));
  EXPECT_EQ(decode_json_body(read_file(kept))["game_host"], "example.net");

  // A damaged file behind the link is set aside in its own folder, and the link still leads to the fresh one.
  write_file(kept, "{not json");
  EXPECT_EQ(load(), default_config());
  EXPECT_TRUE(std::filesystem::is_symlink(config));
  EXPECT_EQ(read_file(kept.string() + ".broken"), "{not json");
  EXPECT_EQ(read_file(kept), with_platform_newlines(DEFAULT_FILE));

  // A link to a file not made yet makes it, beside where the link points.
  std::filesystem::remove(kept);
  notices.clear();
  EXPECT_EQ(load(), default_config());
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(std::filesystem::is_symlink(config));
  EXPECT_EQ(read_file(kept), with_platform_newlines(DEFAULT_FILE));
}

TEST(DefaultConfig, EveryCallGivesAFreshRecord) {
  Json first = default_config();
  first["client_args_extra"].push_back("x");
  EXPECT_TRUE(default_config()["client_args_extra"].empty());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(DownloadSpeedLimit, TheSettingsKeyReadsAsBytesASecondOrNone) {
  constexpr std::int64_t MB = 1024 * 1024;
  const std::pair<Json, std::int64_t> cases[] = {
      {Json(), 0},           {Json(""), 0},           {Json(0), 0},          {Json("0"), 0},
      {Json(5), 5 * MB},     {Json(1.5), 3 * MB / 2}, {Json(" 2 "), 2 * MB}, {Json("1.5"), 3 * MB / 2},
      {Json(-3), 0},         {Json("fast"), 0},       {Json("5M"), 0},       {Json(true), 0},
      {Json(0.01), MB / 10}, {Json(1e300), 0},        {Json("1e7"), 0},      {Json::array({5}), 0},
  };
  for (const auto& [value, bytes] : cases) EXPECT_EQ(download_speed_limit_of(value), bytes) << value.dump();
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(KeepPreviousBuild, OnlyFalseOrZeroKeepsNone) {
  const std::pair<Json, bool> cases[] = {
      {Json(), true},  {Json(true), true},    {Json(false), false}, {Json(0), false},      {Json(0.0), false},
      {Json(1), true}, {Json("false"), true}, {Json(""), true},     {Json::array(), true},
  };
  for (const auto& [value, keeps] : cases) EXPECT_EQ(keeps_previous_build(value), keeps) << value.dump();
}

}  // namespace
}  // namespace qv
