#include "core/file_name.h"

#include <algorithm>
#include <array>

#include "core/text.h"

namespace qv {

bool is_windows_device_name(std::string_view component) {
  std::string stem = ascii_lower(component.substr(0, component.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::array<std::string_view, 6> ALONE = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  if (std::ranges::find(ALONE, stem) != ALONE.end()) return true;
  if (!stem.starts_with("com") && !stem.starts_with("lpt")) return false;
  const std::string_view number = std::string_view(stem).substr(3);
  // Windows reads the superscript digits as digits in these names; in UTF-8 they are two bytes each.
  static constexpr std::array<std::string_view, 3> SUPERSCRIPTS = {"\u00b9", "\u00b2", "\u00b3"};
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') ||
         std::ranges::find(SUPERSCRIPTS, number) != SUPERSCRIPTS.end();
}

std::optional<std::string> windows_name_problem(std::string_view component) {
  for (const char c : component) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      return "a character Windows does not allow in a name";
    }
  }
  if (component.ends_with('.') || component.ends_with(' ')) return "a name ending in a dot or a space";
  if (is_windows_device_name(component)) return "a name Windows keeps for a device";
  return std::nullopt;
}

bool is_plain_file_name(std::string_view name) {
  // "." and "..", like every name ending in a dot, and NUL, like every control character, are what
  // windows_name_problem refuses.
  return !name.empty() && name.find_first_of("/\\") == std::string_view::npos && !windows_name_problem(name);
}

}  // namespace qv
