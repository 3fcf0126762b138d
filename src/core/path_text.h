#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// Text in the launcher is UTF-8. These two are the only ways between text and a path: a path's
// narrow form (path.string(), path(std::string)) follows the ANSI code page on Windows and would
// mangle a name such as C:\Users\Jürgen. Neither ever fails: on Windows a byte that is not UTF-8,
// or a name that is not valid UTF-16, turns into U+FFFD; on POSIX the bytes pass unchanged.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);
// The same with "/" between the components on every platform, for names compared as text.
std::string generic_path_to_utf8(const std::filesystem::path& path);

}  // namespace qv
