#include <gtest/gtest.h>

#include "launch/launch_wrapper.h"

namespace qv {
namespace {

using Words = std::vector<std::string>;

// Launch options on Windows are split as the system splits a command line.
TEST(PlatformCommandWords, FollowWindowsRulesForACommandLine) {
  const std::pair<std::string, Words> cases[] = {
      {"gamemoderun.exe %command%", {"gamemoderun.exe", "%command%"}},
      {"\"C:\\Program Files\\Tool\\run.exe\" %command% -x", {"C:\\Program Files\\Tool\\run.exe", "%command%", "-x"}},
      {"run.exe \"a b\" c\\d \\\"q\\\" %command%", {"run.exe", "a b", "c\\d", "\"q\"", "%command%"}},
      {"run.exe \"C:\\dir\\\\\" %command%", {"run.exe", "C:\\dir\\", "%command%"}},
      {"  run.exe  %command%  ", {"run.exe", "%command%"}},
      {"", {}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(platform_command_words(text), words) << text;
}

}  // namespace
}  // namespace qv
