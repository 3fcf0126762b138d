/*
 * Compares the command lines built for a launch with exact expected text. One function joins an
 * argument list, the other wraps a script path for cmd.exe and throws SpawnError for a path it
 * cannot pass on literally.
 */
#include "launch/windows_command_line.h"

#include <gtest/gtest.h>

#include "launch/process.h"

namespace qv {
namespace {

struct QuotingCase {
  std::vector<std::wstring> arguments;
  std::wstring line;
};

TEST(WindowsCommandLine, QuotesByTheRuntimeParsersRules) {
  const QuotingCase cases[] = {
      {{L"C:\\Game\\Quarnvale.exe", L"--kx-join=1"}, L"C:\\Game\\Quarnvale.exe --kx-join=1"},
      {{L"C:\\My Games\\Q.exe", L""}, L"\"C:\\My Games\\Q.exe\" \"\""},
      {{L"a\\\\b"}, L"a\\\\b"},                  // backslashes alone are literal
      {{L"say \"hi\""}, L"\"say \\\"hi\\\"\""},  // inner quotes escaped
      {{L"a\\\"b"}, L"\"a\\\\\\\"b\""},          // backslash before a quote doubled, quote escaped
      {{L"dir\\ x\\"}, L"\"dir\\ x\\\\\""},      // trailing backslash doubled before the closing quote
      {{L"tab\there"}, L"\"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_command_line(c.arguments), c.line);
}

TEST(CommandScriptLine, QuotesThePathForCmdAndRefusesWhatCmdWouldExpand) {
  // With /s, cmd strips just the outermost pair of quotes, so the inner pair still shields the
  // blanks and the &.
  EXPECT_EQ(command_script_line(L"C:\\My Games\\R&D (x)\\QuarnvaleLyra.cmd"),
            L"cmd.exe /d /v:off /s /c \"\"C:\\My Games\\R&D (x)\\QuarnvaleLyra.cmd\"\"");
  // cmd expands %PATH% even between quotes.
  EXPECT_THROW(command_script_line(L"C:\\Games\\%PATH%\\Q.cmd"), SpawnError);
  EXPECT_THROW(command_script_line(L"C:\\Games\\\"\\Q.cmd"), SpawnError);
}

}  // namespace
}  // namespace qv
