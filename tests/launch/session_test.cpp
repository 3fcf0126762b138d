#include "launch/session.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json_text.h"

namespace qv {
namespace {

const LoginState LOGIN{"tok-123", "ana", "Ana \xC3\x96sterberg"};

TEST(SessionObject, FileTextHoldsTheElevenMembersInOrder) {
  const SessionForm form{"http://gamebox:8787//", "  gamebox ", " 9000 "};
  EXPECT_EQ(session_text(session_object(LOGIN, form, true)),
            with_platform_newlines("{\n"
                                   "  \"product\": \"Quarnvale\",\n"
                                   "  \"token\": \"tok-123\",\n"
                                   "  \"username\": \"ana\",\n"
                                   "  \"display_name\": \"Ana \\u00d6sterberg\",\n"
                                   "  \"auth_url\": \"http://gamebox:8787\",\n"
                                   "  \"server_host\": \"gamebox\",\n"
                                   "  \"server_port\": 9000,\n"
                                   "  \"host_session\": true,\n"
                                   "  \"class_id\": \"enforcer\",\n"
                                   "  \"client_renders\": true,\n"
                                   "  \"server_renders\": false\n"
                                   "}"));
}

TEST(SessionObject, EmptyDisplayNameAndPortFallBack) {
  const Json session = session_object({"t", "ana", ""}, {"http://h:8787", "h", " "}, false);
  EXPECT_EQ(session["display_name"], "ana");
  EXPECT_EQ(session["server_port"], 8788);
  EXPECT_EQ(session["host_session"], false);
}

TEST(SessionObject, PortIsAWholeNumberWithOptionalSign) {
  EXPECT_EQ(session_object(LOGIN, {"", "", "+12"}, false)["server_port"], 12);
  EXPECT_THROW(session_object(LOGIN, {"", "", "-3"}, false), Failure);
  for (const char* bad : {"12a", "1.5", "+-4", "++4", "x"}) {
    EXPECT_THROW(session_object(LOGIN, {"", "", bad}, false), Failure) << bad;
  }
}

TEST(SessionSwitches, SevenSwitchesThenTheExtraArguments) {
  const SessionForm form{"http://h:8787/", " h ", ""};
  const Json extras = Json::parse(R"(["-windowed", "-log", 5, 1.5, true, null, {"k": 1}])");
  EXPECT_EQ(session_switches("/g/kx_session.json", LOGIN, form, false, extras),
            (std::vector<std::string>{"--kx-session=/g/kx_session.json", "--kx-user=ana", "--kx-token=tok-123",
                                      "--kx-server=h", "--kx-port=8788", "--kx-auth=http://h:8787", "--kx-join=1",
                                      "-windowed", "-log", "5", "1.5", "true", "null", R"({"k":1})"}));
}

TEST(SessionSwitches, PortIsPassedAsTypedAndOnlyArraysAddExtras) {
  const SessionForm form{"a", "h", " +9000 "};
  for (const Json& extras : {Json(), Json("-windowed"), Json::object({{"a", "b"}})}) {
    const auto switches = session_switches("s", LOGIN, form, true, extras);
    ASSERT_EQ(switches.size(), 7u) << extras.dump();
    EXPECT_EQ(switches[4], "--kx-port=+9000");
    EXPECT_EQ(switches[6], "--kx-host=1");
  }
}

TEST(GameCommandLine, DependsOnTheKindOfClient) {
  const std::vector<std::string> switches = {"--kx-join=1"};
  EXPECT_EQ(game_command_line("/g/Q.exe", true, switches), (std::vector<std::string>{"/g/Q.exe", "--kx-join=1"}));
  EXPECT_EQ(game_command_line("/g/Q.exe", false, switches),
            (std::vector<std::string>{"/g/Q.exe", "--", "--kx-join=1"}));
  for (const char* script : {"/g/Q.cmd", "/g/Q.BAT"}) {
    EXPECT_TRUE(takes_shell_start(script));
    EXPECT_EQ(game_command_line(script, true, switches), std::vector<std::string>{script});
  }
  EXPECT_FALSE(takes_shell_start("/g/Q.cmd.exe"));
}

}  // namespace
}  // namespace qv
