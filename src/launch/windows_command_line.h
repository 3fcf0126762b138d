#pragma once

#include <string>
#include <vector>

namespace qv {

// `arguments` joined into one Windows command line that the usual C runtime parser splits back
// into the same arguments: an argument with blanks or quotes, or an empty one, goes in double
// quotes, with backslashes doubled before a quote and at the end, and each inner quote escaped.
std::wstring windows_command_line(const std::vector<std::wstring>& arguments);

// The command line that makes cmd.exe run the command script `script` and nothing else:
// `cmd.exe /d /v:off /s /c ""script""`. Inside the quotes cmd reads & | < > ^ ( ) literally; it
// would still expand %…% there, so a path holding "%" (or a quote, which no Windows file name
// holds) is refused with SpawnError rather than handed to the interpreter.
std::wstring command_script_line(const std::wstring& script);

}  // namespace qv
