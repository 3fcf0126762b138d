#include "launch/windows_command_line.h"

#include "launch/process.h"

namespace qv {
namespace {

std::wstring quoted_argument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace

std::wstring windows_command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += L' ';
    line += quoted_argument(argument);
  }
  return line;
}

std::wstring command_script_line(const std::wstring& script) {
  if (script.find_first_of(L"\"%") != std::wstring::npos) {
    throw SpawnError(
        "The path of the game's command script holds \" or %, which the command interpreter would "
        "misread.");
  }
  // With /s cmd strips exactly the outer pair of quotes and runs the quoted path that remains.
  return L"cmd.exe /d /v:off /s /c \"\"" + script + L"\"\"";
}

}  // namespace qv
