#include "launch/game_start.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <thread>

#include "core/errors.h"
#include "script_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::touch;
using testing_support::write_executable_script;
using testing_support::write_file;

const std::string TOKEN = "secret-token-4711";
const LoginState LOGIN{TOKEN, "ana", "Ana"};
const SessionForm FORM{"http://gamebox:8787", "gamebox", ""};
const StartWatch SHORT_WATCH{std::chrono::milliseconds(400), std::chrono::milliseconds(20)};
const std::string FIXES =
    "\nCommon fixes on the gaming PC:\n"
    "• Install the latest Visual C++ Redistributable (x64)\n"
    "• Confirm a DirectX 11/12 GPU + up-to-date drivers\n"
    "• Click Download / Update game, then try Host / Solo\n";

// A client that notes its pid (the shell's, kept by exec) and runs on, detached from the test's output.
const char* const LONG_RUNNING = "echo $$ > pid.txt; exec sleep 30 >/dev/null 2>&1";

// Stops a game the test left running, so no child outlives the test.
struct KillOnExit {
  long long pid = 0;
  ~KillOnExit() {
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
};

class StartGame : public testing::Test {
 protected:
  TempDir dir;
  fs::path app = fs::canonical(dir.path());
  fs::path game = app / "Game";
  fs::path log = app / "launcher_launch.log";
  int saves = 0;
  std::vector<std::string> statuses;

  // Runs the start; returns the failure's message, or "" when the game was reported as started.
  std::string start(const LaunchPlan& plan, StartWatch watch = SHORT_WATCH) {
    try {
      start_game(
          plan, [this] { ++saves; }, [this](std::string text) { statuses.push_back(std::move(text)); }, game, app,
          watch);
      return "";
    } catch (const Failure& failure) {
      return failure.what();
    }
  }

  // The log without its stamp line, which the launch log tests check.
  std::string log_lines() {
    const std::string text = read_file(log);
    EXPECT_TRUE(std::regex_search(text, std::regex("^--- \\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z ---\n"))) << text;
    EXPECT_EQ(text.find(TOKEN), std::string::npos) << "the token reached the log";
    return text.substr(text.find('\n') + 1);
  }
};

TEST_F(StartGame, ClientEndingAtOnceIsAnEarlyExitEvenWithCodeZero) {
  write_executable_script(game / "Quarn vale.exe", "exit 0");
  const LaunchPlan plan = prepare_launch(game / "Quarn vale.exe", LOGIN, FORM, Json::array(), true);

  const std::string message = start(plan, {std::chrono::milliseconds(5000), std::chrono::milliseconds(20)});

  EXPECT_EQ(message, "The game process started but exited immediately (exit code 0).\n\nLaunch log:\n" + log.string() +
                         "\n" + FIXES);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(statuses, std::vector<std::string>{"Starting game (host listen)…"});
  const std::string exe = (game / "Quarn vale.exe").string();
  const std::string session = (game / "kx_session.json").string();
  EXPECT_EQ(std::regex_replace(log_lines(), std::regex("\npid=\\d+\n"), "\npid=N\n"),
            "mode=host listen\nexe=" + exe + "\ncwd=" + game.string() + "\ngame_root=" + game.string() +
                "\nunreal=False\nsession=" + session + "\nargs=" + exe + " -- --kx-session=" + session +
                " --kx-user=ana --kx-token=*** --kx-server=gamebox --kx-port=8788 --kx-auth=http://gamebox:8787 "
                "--kx-host=1\npid=N\nreturncode=0\n\n");
}

TEST_F(StartGame, EarlyExitOfAnUnrealClientPointsToItsOwnLog) {
  const fs::path root = game / "Quarnvale";
  const fs::path client = root / "Binaries" / "Win64" / "Quarnvale.exe";
  write_executable_script(client, "exit 7");
  touch(root / "Quarnvale.uproject");
  touch(root / "Saved" / "Logs" / "Quarnvale.log");
  const LaunchPlan plan = prepare_launch(client, LOGIN, FORM, Json::array(), false);

  EXPECT_EQ(start(plan), "The game process started but exited immediately (exit code 7).\n\nLaunch log:\n" +
                             log.string() + "\n\nUnreal log (last run):\n" +
                             (root / "Saved" / "Logs" / "Quarnvale.log").string() + "\n" + FIXES);
  EXPECT_EQ(statuses, std::vector<std::string>{"Starting game (join)…"});
  const std::string lines = log_lines();
  EXPECT_NE(lines.find("\nunreal=True\n"), std::string::npos);
  EXPECT_NE(lines.find("\nargs=" + client.string() + " --kx-session="), std::string::npos) << "no \"--\"";
}

TEST_F(StartGame, CommandScriptLogsItsFileNameAndItsShellPid) {
  const fs::path script = game / "My Games" / "QuarnvaleLyra.cmd";
  write_file(script, "exit 4\n");
  const LaunchPlan plan = prepare_launch(script, LOGIN, FORM, Json::array(), false);

  EXPECT_TRUE(start(plan).starts_with("The game process started but exited immediately (exit code 4)."));
  EXPECT_TRUE(std::regex_search(log_lines(), std::regex("\nargs=QuarnvaleLyra.cmd\npid=\\d+\nreturncode=4\n\n$")));
}

TEST_F(StartGame, ClientStillRunningAfterTheFullWatchIsReportedWithItsPid) {
  write_executable_script(game / "Quarnvale.exe", LONG_RUNNING);
  const LaunchPlan plan = prepare_launch(game / "Quarnvale.exe", LOGIN, FORM, Json::array(), false);

  EXPECT_EQ(start(plan, StartWatch{}), "");
  const KillOnExit game_process{std::stoll(read_file(game / "pid.txt"))};
  const std::string pid = std::to_string(game_process.pid);
  EXPECT_EQ(statuses, (std::vector<std::string>{"Starting game (join)…",
                                                "Game started (pid " + pid + ") — look for the game window."}));
  EXPECT_TRUE(log_lines().ends_with("\npid=" + pid + "\nreturncode=still_running\n\n"));
}

// A cancel is honoured until the game's process exists: before, nothing starts and nothing is
// logged; after, only the watch ends early, and the game plays on, reported as started.
TEST_F(StartGame, ACancelStopsTheStartUntilTheGameExistsAndThenOnlyTheWatch) {
  write_executable_script(game / "Quarnvale.exe", LONG_RUNNING);
  const LaunchPlan plan = prepare_launch(game / "Quarnvale.exe", LOGIN, FORM, Json::array(), false);
  CancelFlag cancel{true};
  EXPECT_THROW(start_game(
                   plan, [] {}, [](std::string) {}, game, app, SHORT_WATCH, &cancel),
               Cancelled);
  EXPECT_FALSE(fs::exists(log));

  cancel = false;
  std::thread player([&] {
    while (!fs::exists(game / "pid.txt")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancel = true;
  });
  start_game(
      plan, [] {}, [this](std::string text) { statuses.push_back(std::move(text)); }, game, app,
      StartWatch{std::chrono::hours(1), std::chrono::milliseconds(20)}, &cancel);
  player.join();
  const KillOnExit game_process{std::stoll(read_file(game / "pid.txt"))};
  EXPECT_TRUE(statuses.back().starts_with("Game started (pid " + std::to_string(game_process.pid) + ")"));
  EXPECT_TRUE(log_lines().ends_with("\nreturncode=still_running\n\n"));
}

TEST_F(StartGame, StubInstallGetsThePlaceholderStatus) {
  write_executable_script(game / "Quarnvale.exe", LONG_RUNNING);
  write_file(game / "installed_version.json", "{\"version\": \"0.1\", \"stub\": true}");
  const LaunchPlan plan = prepare_launch(game / "Quarnvale.exe", LOGIN, FORM, Json::array(), false);

  EXPECT_EQ(start(plan), "");
  const KillOnExit game_process{std::stoll(read_file(game / "pid.txt"))};
  EXPECT_EQ(statuses.back(), "Stub game started — placeholder window only until the host publishes a real build.");
}

TEST_F(StartGame, StartRefusedBySystemIsLoggedAndReported) {
  write_file(game / "Quarnvale.exe", "#!/bin/sh\nexit 0\n");  // not executable
  const LaunchPlan plan = prepare_launch(game / "Quarnvale.exe", LOGIN, FORM, Json::array(), true);

  EXPECT_EQ(start(plan), "Could not start the game: Permission denied\n\nDetails logged to:\n" + log.string());
  EXPECT_TRUE(log_lines().ends_with("--kx-host=1\nspawn_error=Permission denied\n\n"));

  fs::remove(game / "Quarnvale.exe");
  EXPECT_EQ(start(plan), "Could not start the game: No such file or directory\n\nDetails logged to:\n" + log.string());
}

TEST_F(StartGame, FailedSaveStartsAndLogsNothing) {
  write_executable_script(game / "Quarnvale.exe", "touch started");
  const LaunchPlan plan = prepare_launch(game / "Quarnvale.exe", LOGIN, FORM, Json::array(), true);
  EXPECT_THROW(start_game(
                   plan, [] { throw Failure("Cannot write config.json: Disk full"); }, [](std::string) {}, game, app,
                   SHORT_WATCH),
               Failure);
  EXPECT_FALSE(fs::exists(log));
  EXPECT_FALSE(fs::exists(game / "started"));
}

TEST_F(StartGame, UnwritableLogStillReportsTheOutcomeWithItsPath) {
  write_executable_script(game / "Quarnvale.exe", "exit 2");
  fs::create_directories(log);
  const LaunchPlan plan = prepare_launch(game / "Quarnvale.exe", LOGIN, FORM, Json::array(), true);
  EXPECT_TRUE(
      start(plan).starts_with("The game process started but exited immediately (exit code 2).\n\nLaunch "
                              "log:\n" +
                              log.string() + "\n"));
}

TEST_F(StartGame, LaunchOptionsWrapTheGamesCommandLineAndAreLogged) {
  // The client writes down how it was started; the wrapper's program is found on PATH.
  write_executable_script(
      game / "Quarn vale.exe",
      "printf '%s|' \"$QV_WRAPPED\" \"$@\" > args.txt; echo $$ > pid.txt; exec sleep 30 >/dev/null 2>&1");
  LaunchPlan plan = prepare_launch(game / "Quarn vale.exe", LOGIN, FORM, Json::array(), false);
  plan.wrapper = "env 'QV_WRAPPED=a b' %command% \"-extra arg\"";

  EXPECT_EQ(start(plan, StartWatch{}), "");
  const KillOnExit game_process{std::stoll(read_file(game / "pid.txt"))};
  const std::string session = (game / "kx_session.json").string();
  EXPECT_EQ(read_file(game / "args.txt"), "a b|--|--kx-session=" + session + "|--kx-user=ana|--kx-token=" + TOKEN +
                                              "|--kx-server=gamebox|--kx-port=8788|--kx-auth=http://gamebox:8787|"
                                              "--kx-join=1|-extra arg|");
  EXPECT_NE(log_lines().find("--kx-join=1\nwrapper=env 'QV_WRAPPED=a b' %command% \"-extra arg\"\npid="),
            std::string::npos);
}

TEST_F(StartGame, LaunchOptionsWrapACommandScriptToo) {
  write_file(game / "QuarnvaleLyra.cmd", "echo \"$QV_WRAPPED\" > wrapped.txt\n");
  LaunchPlan plan = prepare_launch(game / "QuarnvaleLyra.cmd", LOGIN, FORM, Json::array(), false);
  plan.wrapper = "env QV_WRAPPED=1 %command%";

  EXPECT_TRUE(start(plan).starts_with("The game process started but exited immediately (exit code 0)."));
  EXPECT_EQ(read_file(game / "wrapped.txt"), "1\n");
}

TEST_F(StartGame, LaunchOptionsThatExitAtOnceAreNamedInTheEarlyExit) {
  write_executable_script(game / "Quarnvale.exe", LONG_RUNNING);
  LaunchPlan plan = prepare_launch(game / "Quarnvale.exe", LOGIN, FORM, Json::array(), true);
  plan.wrapper = "false %command%";

  EXPECT_EQ(start(plan), "The game process started but exited immediately (exit code 1).\n\nLaunch log:\n" +
                             log.string() +
                             "\n\nStarted through the launch options: false %command%\n(if the game starts with "
                             "them empty, they are the cause)\n" +
                             FIXES);
  EXPECT_FALSE(fs::exists(game / "pid.txt")) << "the game itself never started";
  EXPECT_TRUE(std::regex_search(log_lines(), std::regex("\nwrapper=false %command%\npid=\\d+\nreturncode=1\n\n$")));
}

TEST_F(StartGame, LaunchOptionsNamingAMissingProgramAreAStartFailure) {
  write_executable_script(game / "Quarnvale.exe", LONG_RUNNING);
  LaunchPlan plan = prepare_launch(game / "Quarnvale.exe", LOGIN, FORM, Json::array(), true);
  plan.wrapper = "no-such-wrapper-4711 %command%";

  EXPECT_EQ(start(plan),
            "Could not start the game: The launch options' program no-such-wrapper-4711 was not "
            "found.\n\nDetails logged to:\n" +
                log.string());
  EXPECT_TRUE(
      log_lines().ends_with("\nwrapper=no-such-wrapper-4711 %command%\nspawn_error=The launch options' "
                            "program no-such-wrapper-4711 was not found.\n\n"));
}

TEST(MaskedCommandLine, HidesTheTokenAndKeepsSpacesUnquoted) {
  EXPECT_EQ(masked_command_line({"/My Games/Q.exe", "--", "--kx-user=ana", "--kx-token=abc", "-log"}),
            "/My Games/Q.exe -- --kx-user=ana --kx-token=*** -log");
}

}  // namespace
}  // namespace qv
