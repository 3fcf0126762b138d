#include <windows.h>

#include "core/wide_text.h"
#include "net/idna_host.h"

namespace qv {

std::optional<std::string> idna_ascii_host(std::string_view utf8_host) {
  const std::wstring host = utf8_to_wide(utf8_host);
  if (host.empty()) return std::nullopt;
  wchar_t ascii[256];
  const int length = IdnToAscii(0, host.c_str(), static_cast<int>(host.size()), ascii, 256);
  if (length <= 0) return std::nullopt;
  return wide_to_utf8(std::wstring_view(ascii, static_cast<std::size_t>(length)));
}

}  // namespace qv
