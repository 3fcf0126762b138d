#include "launch/launch_wrapper.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace qv {
namespace {

using Words = std::vector<std::string>;

TEST(PosixCommandWords, SplitsByTheShellsQuotingWithoutExpanding) {
  const struct {
    std::string text;
    std::optional<Words> words;
  } cases[] = {
      {"gamemoderun %command%", Words{"gamemoderun", "%command%"}},
      {"  env\tVAR=1  %command% -extra \n", Words{"env", "VAR=1", "%command%", "-extra"}},
      {"'/opt/My Tools/run' %command%", Words{"/opt/My Tools/run", "%command%"}},
      {"env \"NAME=a b\" %command%", Words{"env", "NAME=a b", "%command%"}},
      {"a\\ b %command%", Words{"a b", "%command%"}},
      {"say 'it''s' \"q\\\"\\$x\\n\"", Words{"say", "its", "q\"$x\\n"}},
      {"no $HOME `expansion` * ~ ;", Words{"no", "$HOME", "`expansion`", "*", "~", ";"}},
      {"empty '' \"\" word", Words{"empty", "", "", "word"}},
      {"line\\\ncontinued", Words{"linecontinued"}},
      {"", Words{}},
      {"open 'quote", std::nullopt},
      {"open \"quote\\\"", std::nullopt},
      {"lone \\", std::nullopt},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(posix_command_words(text), words) << text;
}

TEST(LaunchWrapper, IsRefusedWithASentenceWhenItNamesNoProgramOrNoPlaceOfTheGame) {
  const std::string no_program =
      "Launch options must start with the program that starts the game, as in gamemoderun %command% (for a "
      "variable, env VAR=1 %command%).";
  const std::string no_command =
      "Launch options must hold %command%, as a word of its own, where the game's command line goes, as in "
      "gamemoderun %command%.";
  const struct {
    std::string wrapper;
    std::optional<std::string> problem;
  } cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"gamemoderun %command%", std::nullopt},
      {"env VAR=1 %command% -extra", std::nullopt},
      {"%command%", no_program},
      {"%command% -extra", no_program},
      {"VAR=1 %command%", no_program},
      {"\"\" %command%", no_program},
      {"gamemoderun", no_command},
      {"gamemoderun %command%x", no_command},
      {"run %command% %command%", "Launch options may hold %command% only once."},
  };
  for (const auto& [wrapper, problem] : cases) EXPECT_EQ(launch_wrapper_problem(wrapper), problem) << wrapper;
#ifndef _WIN32
  // Windows' rules close an open quote at the end of the line; the shell's refuse it.
  EXPECT_EQ(launch_wrapper_problem("run \"%command%"),
            "Launch options have a quote left open: close it, or put a \\ before a quote meant as is.");
#endif
}

TEST(LaunchWrapper, PutsTheGamesCommandLineInPlaceOfThePlaceholder) {
  const Words game{"/My Games/Quarnvale.exe", "--", "--kx-user=ana"};
  EXPECT_EQ(wrapped_command_line("env VAR=1 %command% -extra", game),
            (Words{"env", "VAR=1", "/My Games/Quarnvale.exe", "--", "--kx-user=ana", "-extra"}));
  EXPECT_EQ(wrapped_command_line("gamemoderun %command%", game),
            (Words{"gamemoderun", "/My Games/Quarnvale.exe", "--", "--kx-user=ana"}));
  EXPECT_THROW(wrapped_command_line("gamemoderun", game), Failure);
}

}  // namespace
}  // namespace qv
