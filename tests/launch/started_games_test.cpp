#include "launch/started_games.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/json_text.h"
#include "launch/process.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

long long own_pid() {
#ifdef _WIN32
  return static_cast<long long>(GetCurrentProcessId());
#else
  return static_cast<long long>(getpid());
#endif
}

TEST(StartedGames, ARunningGameIsKnownByItsIdAndStartTime) {
  TempDir dir;
  EXPECT_FALSE(started_game_runs(dir.path()));
  // This test's own process stands for a game that still runs.
  ASSERT_TRUE(process_start_mark(own_pid()).has_value());
  note_started_game(dir.path(), own_pid());
  EXPECT_TRUE(started_game_runs(dir.path()));
  const Json list = decode_json_body(read_file(dir / std::string(STARTED_GAMES_FILE)));
  ASSERT_EQ(list["games"].size(), 1u);
  EXPECT_EQ(list["games"][0]["pid"], own_pid());
}

// A list names no running game when its entries are damaged, or when the process under a noted id
// started at another time than the game noted: the game ended and the id went to another process.
TEST(StartedGames, ListsThatNameNoRunningGame) {
  const std::string pid = std::to_string(own_pid());
  const std::vector<std::string> lists = {
      R"({"games":[{"pid":)" + pid + R"(,"started":"another time"}]})",
      R"({"games":[{"pid":)" + pid + R"(,"started":""}]})",
      R"({"games":[{"pid":)" + pid + R"(}]})",
      R"({"games":[{"pid":-1,"started":"1"},{"pid":99999999999,"started":"1"},{"pid":"1","started":"1"}]})",
      R"({"games":{"pid":1}})",
      R"([1, 2])",
      "not json",
      "",
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list);
    TempDir dir;
    write_file(dir / std::string(STARTED_GAMES_FILE), list);
    EXPECT_FALSE(started_game_runs(dir.path()));
    // Noting a game keeps only the games that still run.
    note_started_game(dir.path(), own_pid());
    EXPECT_TRUE(started_game_runs(dir.path()));
    EXPECT_EQ(decode_json_body(read_file(dir / std::string(STARTED_GAMES_FILE)))["games"].size(), 1u);
  }
}

#ifndef _WIN32
// Games started at the same instant by launchers on one data folder are all noted: each launcher
// reads the list and writes it back whole, so without one at a time a note can be lost.
TEST(StartedGames, GamesNotedAtTheSameInstantAreAllKept) {
  constexpr int GAMES = 6;
  TempDir dir;
  struct RunningGames {
    std::vector<std::unique_ptr<ChildProcess>> started;
    ~RunningGames() {
      for (const auto& game : started) ::kill(static_cast<pid_t>(game->pid()), SIGKILL);
    }
  } running;
  auto& games = running.started;
  for (int i = 0; i < GAMES; ++i) games.push_back(start_program("/bin/sleep", {"60"}, dir.path()));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    fs::remove(dir / std::string(STARTED_GAMES_FILE));
    std::vector<std::thread> launchers;
    for (const auto& game : games) {
      launchers.emplace_back([&dir, pid = game->pid()] { note_started_game(dir.path(), pid); });
    }
    for (std::thread& launcher : launchers) launcher.join();
    const Json list = decode_json_body(read_file(dir / std::string(STARTED_GAMES_FILE)));
    ASSERT_EQ(list["games"].size(), static_cast<std::size_t>(GAMES));
  }
}
#endif

TEST(StartedGames, NoProcessHasNoStartMark) {
  EXPECT_FALSE(process_start_mark(0).has_value());
  EXPECT_FALSE(process_start_mark(-5).has_value());
}

}  // namespace
}  // namespace qv
