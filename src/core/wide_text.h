#pragma once

// Windows only: the system's wide (UTF-16) text and the launcher's UTF-8 text.

#include <string>
#include <string_view>

namespace qv {

// Invalid input never fails: what cannot be converted becomes U+FFFD.
std::wstring utf8_to_wide(std::string_view utf8);
std::string wide_to_utf8(std::wstring_view wide);

}  // namespace qv
