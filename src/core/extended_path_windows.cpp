/*
 * Adds the extended-length prefix to absolute Windows paths and takes it off again for display.
 */
#include "core/extended_path.h"

#include <string>

namespace qv {

std::filesystem::path extended_length_path(const std::filesystem::path& path) {
  std::filesystem::path preferred = path;
  const std::wstring text = preferred.make_preferred().native();
  if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return path;
  // A share's path (\\server\share\...): the form takes it after "UNC".
  if (text.starts_with(L"\\\\")) {
    // Without its two leading backslashes, "\\server\share\a\..\b" ends up as
    // "\\?\UNC\server\share\b".
    std::filesystem::path rest = std::filesystem::path(text.substr(2)).lexically_normal();
    return L"\\\\?\\UNC\\" + rest.make_preferred().native();
  }
  if (!path.is_absolute()) return path;
  std::filesystem::path normal = path.lexically_normal();
  return L"\\\\?\\" + normal.make_preferred().native();
}

std::filesystem::path plain_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  // Tested before the shorter prefix, which also matches and would leave "UNC\server\share".
  if (text.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + text.substr(8);
  if (text.starts_with(L"\\\\?\\")) return text.substr(4);
  return path;
}

}  // namespace qv
