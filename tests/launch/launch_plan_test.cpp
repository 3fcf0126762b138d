#include "launch/launch_plan.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "script_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::touch;

const LoginState LOGIN{"tok-123", "ana", "Ana"};
const SessionForm FORM{"http://gamebox:8787", "gamebox", ""};

class PrepareLaunch : public testing::Test {
 protected:
  TempDir dir;
  fs::path game = fs::canonical(dir.path()) / "Game";
  std::vector<std::string> switches_for(const fs::path& session_file, bool host) {
    return session_switches(session_file, LOGIN, FORM, host, Json::array());
  }
};

TEST_F(PrepareLaunch, FlatClientInHostModeWritesOneOwnerOnlySessionFile) {
  touch(game / "Quarnvale.exe");
  const LaunchPlan plan = prepare_launch(game / "Quarnvale.exe", LOGIN, FORM, Json::array(), true);

  EXPECT_EQ(plan.client, game / "Quarnvale.exe");
  EXPECT_EQ(plan.cwd, game);
  EXPECT_EQ(plan.game_root, game);
  EXPECT_FALSE(plan.unreal);
  EXPECT_FALSE(plan.shell_start);
  EXPECT_TRUE(plan.host_session);
  EXPECT_EQ(plan.session_file, game / "kx_session.json");
  std::vector<std::string> expected = {(game / "Quarnvale.exe").string(), "--"};
  for (const auto& s : switches_for(plan.session_file, true)) expected.push_back(s);
  EXPECT_EQ(plan.command_line, expected);
  EXPECT_EQ(expected.back(), "--kx-host=1");

  EXPECT_EQ(read_file(plan.session_file), session_text(session_object(LOGIN, FORM, true)));
  EXPECT_EQ(fs::status(plan.session_file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(game), fs::directory_iterator()), 2);
}

TEST_F(PrepareLaunch, PackagedUnrealClientGetsASecondSessionFileInTheGameRoot) {
  const fs::path root = game / "Quarnvale";
  const fs::path client = root / "Binaries" / "Win64" / "Quarnvale.exe";
  touch(client);
  touch(root / "Quarnvale.uproject");
  fs::create_directories(root / "Content" / "Paks");
  const Json extras = Json::array({"-log"});
  const LaunchPlan plan = prepare_launch(client, LOGIN, FORM, extras, false);

  EXPECT_TRUE(plan.unreal);
  EXPECT_EQ(plan.game_root, root);
  EXPECT_EQ(plan.cwd, client.parent_path());
  EXPECT_EQ(plan.session_file, client.parent_path() / "kx_session.json");
  ASSERT_GE(plan.command_line.size(), 2u);
  EXPECT_EQ(plan.command_line[1], "--kx-session=" + plan.session_file.string()) << "no \"--\" for an Unreal client";
  EXPECT_EQ(plan.command_line.end()[-2], "--kx-join=1");
  EXPECT_EQ(plan.command_line.back(), "-log");
  EXPECT_EQ(read_file(root / "kx_session.json"), read_file(plan.session_file));
  EXPECT_EQ(fs::status(root / "kx_session.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PrepareLaunch, UnrealClientWithoutProjectFileWritesNothing) {
  const fs::path client = game / "Quarnvale" / "Binaries" / "Win64" / "Quarnvale.exe";
  touch(client);
  try {
    prepare_launch(client, LOGIN, FORM, Json::array(), false);
    FAIL() << "expected a failure";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(),
                 ("Game install is incomplete — missing Quarnvale.uproject next to Binaries/Content:\n" +
                  (game / "Quarnvale" / "Quarnvale.uproject").string() +
                  "\n\nClick Download / Update game (need build 0.3.3-ue or newer), then try Host / Solo again.")
                     .c_str());
  }
  EXPECT_FALSE(fs::exists(client.parent_path() / "kx_session.json"));
}

TEST_F(PrepareLaunch, CommandScriptGetsItsPathAloneAndTheSessionBesideIt) {
  touch(game / "QuarnvaleLyra.cmd");
  const LaunchPlan plan = prepare_launch(game / "QuarnvaleLyra.cmd", LOGIN, FORM, Json::array({"-x"}), false);
  EXPECT_TRUE(plan.shell_start);
  EXPECT_EQ(plan.command_line, std::vector<std::string>{(game / "QuarnvaleLyra.cmd").string()});
  EXPECT_TRUE(fs::exists(game / "kx_session.json"));
}

TEST_F(PrepareLaunch, SecondCopyThatCannotBeWrittenIsIgnored) {
  const fs::path root = game / "Quarnvale";
  const fs::path client = root / "Binaries" / "Win64" / "Quarnvale.exe";
  touch(client);
  touch(root / "Quarnvale.uproject");
  fs::create_directories(root / "kx_session.json" / "occupied");  // a folder cannot be replaced by the file
  const LaunchPlan plan = prepare_launch(client, LOGIN, FORM, Json::array(), true);
  EXPECT_TRUE(fs::is_regular_file(plan.session_file));
}

TEST_F(PrepareLaunch, SessionFileThatCannotBeWrittenEndsThePreparation) {
  touch(game / "Quarnvale.exe");
  fs::create_directories(game / "kx_session.json" / "occupied");
  EXPECT_THROW(prepare_launch(game / "Quarnvale.exe", LOGIN, FORM, Json::array(), true), Failure);
}

}  // namespace
}  // namespace qv
