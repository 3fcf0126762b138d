#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing_support::ChildProcess;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

constexpr const char* SESSION_FILE = R"({
  "product": "Quarnvale",
  "token": "TOKEN-0123456789",
  "username": "alice",
  "display_name": "Alice \u00c9",
  "auth_url": "http://10.0.0.5:8787",
  "server_host": "10.0.0.5",
  "server_port": 8788,
  "host_session": true,
  "class_id": "enforcer",
  "client_renders": true,
  "server_renders": false
})";

TEST(SampleGame, ShowsThePlayerServerAndModeButNeverTheToken) {
  TempDir dir;
  write_file(dir / "kx_session.json", SESSION_FILE);
  const std::string session = "--kx-session=" + (dir / "kx_session.json").string();
  struct Case {
    std::vector<std::string> args;
    std::string server_line;
    std::string mode_line;
  };
  const Case cases[] = {
      // As the launcher starts a client: a lone "--", then the switches; switches win over the file.
      {{"--", session, "--kx-user=alice", "--kx-token=TOKEN-0123456789", "--kx-server=192.168.1.9", "--kx-port=9000",
        "--kx-auth=http://192.168.1.9:8787", "--kx-join=1", "--extra"},
       "Server: 192.168.1.9:9000",
       "Mode: joining"},
      // A shell-started client gets no switches and reads everything from the file.
      {{session}, "Server: 10.0.0.5:8788", "Mode: hosting"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--print-and-exit");
    ChildProcess game(QV_SAMPLE_GAME_EXE, args, dir / "game.log");
    const auto lines = game.read_lines();
    EXPECT_EQ(game.wait(), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"Quarnvale sample game", "Player: Alice \xc3\x89", c.server_line,
                                               c.mode_line, "Session file: " + (dir / "kx_session.json").string()}));
    for (const auto& line : lines) EXPECT_EQ(line.find("TOKEN"), std::string::npos);
    EXPECT_EQ(read_file(dir / "game.log").find("TOKEN"), std::string::npos);
  }
}

TEST(SampleGame, WithoutADisplayKeepsRunningUntilStopped) {
  TempDir dir;
  write_file(dir / "kx_session.json", SESSION_FILE);
  // No display variables at all: the game prints its lines and waits, as a game would.
  ChildProcess game(QV_SAMPLE_GAME_EXE, {"--kx-session=" + (dir / "kx_session.json").string()}, dir / "game.log",
                    std::vector<std::string>{"PATH=/usr/bin:/bin"});
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(game.read_line()) << read_file(dir / "game.log");
  EXPECT_TRUE(game.running());
  EXPECT_EQ(game.stop(), 0);
}

TEST(SampleGame, AMissingSessionFileIsShownNotFatal) {
  TempDir dir;
  ChildProcess game(QV_SAMPLE_GAME_EXE,
                    {"--kx-session=" + (dir / "none.json").string(), "--kx-user=bob", "--print-and-exit"},
                    dir / "game.log");
  const auto lines = game.read_lines();
  EXPECT_EQ(game.wait(), 0);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "Player: bob");
  EXPECT_EQ(lines[3], "Mode: (unknown)");
  EXPECT_TRUE(lines[4].starts_with("Session file: " + (dir / "none.json").string() + " (not read: ")) << lines[4];
}

}  // namespace
}  // namespace qv
