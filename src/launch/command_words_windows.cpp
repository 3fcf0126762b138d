#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "core/text.h"
#include "core/wide_text.h"
#include "launch/launch_wrapper.h"

namespace qv {

std::optional<std::vector<std::string>> platform_command_words(std::string_view text) {
  // CommandLineToArgvW reads the first word as a program name (no escapes) and gives the
  // launcher's own name for an empty line, so the text is trimmed and a blank one has no words.
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::vector<std::string>{};
  const std::wstring line = utf8_to_wide(std::string(trimmed));
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(line.c_str(), &count);
  if (arguments == nullptr) return std::nullopt;
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) words.push_back(wide_to_utf8(arguments[i]));
  LocalFree(arguments);
  return words;
}

}  // namespace qv
