#pragma once

#include <signal.h>

#include <QApplication>
#include <QString>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "ui/launcher_fixture.h"

namespace qv::testing_support {

// How long one flow of the launcher may take against a server on this machine.
inline constexpr int FLOW_TIMEOUT_MS = 15000;

// Publishes the sample game into `patches_dir` as build `version`, with the dev host's publish
// command, as a host would: the client is Quarnvale.exe at the top of the build, beside the `extra`
// files (path inside the build, content). Returns the publish command's error output, empty when it
// succeeded.
inline std::string publish_sample_game(const TempDir& dir, const std::filesystem::path& patches_dir,
                                       const std::string& version, bool stub,
                                       const std::map<std::string, std::string>& extra = {}) {
  const auto stage = dir / ("stage-" + version);
  std::filesystem::create_directories(stage);
  std::filesystem::copy_file(QV_SAMPLE_GAME_EXE, stage / "Quarnvale.exe");
  for (const auto& [path, content] : extra) write_file(stage / path, content);
  std::vector<std::string> args{"publish", stage.string(),  "--version", version,
                                "--exe",   "Quarnvale.exe", "--patches", patches_dir.string()};
  if (stub) args.push_back("--stub");
  ChildProcess publish(QV_DEVHOST_EXE, args, dir / "publish.log");
  const int code = publish.wait(std::chrono::seconds(10));
  return code == 0 ? std::string()
                   : "publish ended with " + std::to_string(code) + ": " + read_file(dir / "publish.log");
}

// The process ids of the games the launcher started, from its launch log.
inline std::vector<pid_t> started_game_pids(const std::filesystem::path& launch_log) {
  std::vector<pid_t> pids;
  const std::string text = read_file(launch_log);
  const std::regex pid_line(R"((?:^|\n)pid=(\d+))");
  for (auto match = std::sregex_iterator(text.begin(), text.end(), pid_line); match != std::sregex_iterator();
       ++match) {
    pids.push_back(static_cast<pid_t>(std::stol((*match)[1].str())));
  }
  return pids;
}

// Ends every game the launcher of `fixture` started, whatever way the test ends. The launcher lets
// its games go on running, so without this each run would leave one behind.
class StartedGames {
 public:
  explicit StartedGames(const LauncherFixture& fixture) : fixture_(fixture) {}
  ~StartedGames() {
    // A play action cut short by a failed check may still be watching its game.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (fixture_.app->busy() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const pid_t pid : started_game_pids(fixture_.dir / "launcher_launch.log")) end(pid);
  }
  StartedGames(const StartedGames&) = delete;
  StartedGames& operator=(const StartedGames&) = delete;

  // Asks the game to stop, then kills it; true when it was still running. The launcher reaps it.
  static bool end(pid_t pid) {
    if (pid <= 0 || kill(pid, SIGTERM) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    // Gone once the launcher has reaped it: an update after this must not find it running.
    const auto reaped_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < reaped_by) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  const LauncherFixture& fixture_;
};

}  // namespace qv::testing_support
