// The game start on Windows for real: processes, command scripts, quoting and paths a player's
// folders may hold.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "launch/discovery.h"
#include "launch/game_start.h"
#include "launch/launch_plan.h"
#include "launch/process.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Built beside this test program.
const fs::path ECHO = APP_DIR / "qv-argument-echo.exe";

// Folder names a player may have: accents, CJK, an emoji (a surrogate pair in UTF-16), blanks.
const std::vector<std::string> FOLDER_NAMES = {
    "J\xC3\xBCrgen",
    "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0",
    "\xF0\x9F\x8E\xAE Games",
    "My Games (x86)",
};

std::optional<long long> wait_for_exit(ChildProcess& process) {
  // Bounded only against a hung test.
  for (int i = 0; i < 3000; ++i) {
    if (auto code = process.exit_code()) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

std::vector<std::string> echoed(const fs::path& folder) {
  return decode_json_body(read_file(folder / "arguments.json")).get<std::vector<std::string>>();
}

TEST(WindowsProcess, ArgumentsArriveExactlyAsGiven) {
  TempDir dir;
  const fs::path folder = dir / path_from_utf8("Program Files \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0");
  fs::create_directories(folder);
  fs::copy_file(ECHO, folder / "Quarnvale.exe");
  const std::vector<std::string> arguments = {
      "two words",
      "",
      "\"quoted\"",
      "back\\slash\\",
      "trailing\\\\",
      "a\\\"b",
      "tab\there",
      "%PATH%",
      "&|<>^",
      "J\xC3\xBCrgen",
      "\xF0\x9F\x8E\xAE",
      "--kx-session=C:\\Users\\J\xC3\xBCrgen\\kx_session.json",
  };
  auto process = start_program(folder / "Quarnvale.exe", arguments, folder);
  EXPECT_GT(process->pid(), 0);
  EXPECT_EQ(wait_for_exit(*process), static_cast<long long>(arguments.size()));
  EXPECT_EQ(echoed(folder), arguments);
}

TEST(WindowsProcess, CommandScriptsRunThroughTheInterpreter) {
  TempDir dir;
  for (const char* name : {"QuarnvaleLyra.cmd", "Quarnvale Lyra.bat", "Quarnvale & co.CMD"}) {
    SCOPED_TRACE(name);
    const fs::path folder = dir / path_from_utf8(std::string("Mes jeux \xC3\xA9t\xC3\xA9 ") + name);
    const fs::path script = folder / path_from_utf8(name);
    write_file(script, "@echo off\r\necho ran> ran.txt\r\nexit /b 4\r\n");
    auto process = start_command_script(script, folder);
    EXPECT_EQ(wait_for_exit(*process), 4);
    EXPECT_EQ(read_file(folder / "ran.txt"), "ran\r\n");
  }
}

TEST(WindowsProcess, SystemRefusalsBecomeSpawnErrors) {
  TempDir dir;
  write_file(dir / "not a program.exe", "MZ nothing");
  for (const fs::path& program : {dir / "missing.exe", dir / "not a program.exe"}) {
    try {
      start_program(program, {}, dir.path());
      ADD_FAILURE() << program << " started";
    } catch (const SpawnError& error) {
      EXPECT_STRNE(error.what(), "") << program;
    }
  }
}

// Windows matches names without regard to case, and so must the search by name.
TEST(WindowsDiscovery, FindsTheClientWhateverTheCase) {
  TempDir dir;
  const fs::path base = dir / path_from_utf8("J\xC3\xBCrgen");
  write_file(base / "Game" / "Windows" / "QUARNVALE.EXE", "");
  const std::string found = discover_client(base, "", "Quarnvale.exe");
  EXPECT_EQ(path_from_utf8(found), base / "Game" / "Windows" / "QUARNVALE.EXE");
  // A configured path in another case names the same file.
  EXPECT_EQ(discover_client(base, "game\\windows\\quarnvale.exe"),
            path_to_utf8(fs::weakly_canonical(base / "game" / "windows" / "quarnvale.exe")));
}

// The whole start in a folder a player may have: settings, session file, process and launch log.
TEST(WindowsGameStart, PlayersFolderNamesSurviveTheWholeStart) {
  TempDir dir;
  for (const auto& name : FOLDER_NAMES) {
    SCOPED_TRACE(name);
    const fs::path data = fs::canonical(dir.path()) / path_from_utf8(name);
    const fs::path game = data / "Game";
    const fs::path client = game / "Quarnvale.exe";
    fs::create_directories(game);
    fs::copy_file(ECHO, client);

    // The client named in UTF-8 text, by the settings (a full path) or by the manifest (a name of
    // its own in the player's language), is found.
    EXPECT_TRUE(fs::equivalent(path_from_utf8(discover_client(dir.path(), path_to_utf8(client))), client));
    const fs::path named = game / "Binaries" / path_from_utf8(name + ".exe");
    write_file(named, "");
    EXPECT_TRUE(fs::equivalent(path_from_utf8(discover_client(data, "", "Binaries/" + name + ".exe")), named));
    EXPECT_TRUE(fs::equivalent(path_from_utf8(discover_client(data, "", "elsewhere\\" + name + ".exe")), named));

    const fs::path config = data / "config.json";
    Json settings = load_config(config, nullptr, data / "config.example.json");
    settings["client_exe"] = path_to_utf8(client);
    save_config(config, settings);
    EXPECT_EQ(load_config(config, nullptr, data / "config.example.json")["client_exe"], path_to_utf8(client));

    const LaunchPlan plan =
        prepare_launch(client, {"tok", "ana", "Ana"}, {"http://h:8787", "h", "8788"}, Json::array(), false);
    EXPECT_TRUE(fs::exists(game / "kx_session.json"));
    std::string failure;
    try {
      // The echo ends at once; the long watch only allows for a slow first start under Wine.
      start_game(
          plan, [] {}, [](std::string) {}, game, data, StartWatch{.duration = std::chrono::seconds(60)});
    } catch (const Failure& error) {
      failure = error.what();
    }
    const fs::path log = data / "launcher_launch.log";
    EXPECT_NE(failure.find("exited immediately"), std::string::npos) << failure;
    EXPECT_NE(failure.find(path_to_utf8(log)), std::string::npos) << failure;
    EXPECT_NE(read_file(log).find("exe=" + path_to_utf8(client)), std::string::npos);
    const auto arguments = echoed(game);
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments[1], "--kx-session=" + path_to_utf8(game / "kx_session.json"));
  }
}

}  // namespace
}  // namespace qv
