#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// What the platform adds to the one path rule (game_path.h); a file of its own for each platform.

// Why a path component cannot be a file name here, or nothing: Windows refuses its device names and
// some characters, POSIX nothing beyond what the rule refuses everywhere.
std::optional<std::string> platform_name_problem(std::string_view component);

// The form in which two paths that name one place compare equal: Windows finds a name in any letter
// case, POSIX only as it is written.
std::string path_identity(std::string_view path);

// Whether a link's target begins on a drive of its own ("C:..."), which only Windows has.
bool names_own_drive(std::string_view target);

}  // namespace qv
