#include "install/game_path_platform.h"

#include "core/file_name.h"
#include "core/text.h"

namespace qv {

std::optional<std::string> platform_name_problem(std::string_view component) { return windows_name_problem(component); }

std::string path_identity(std::string_view path) { return ascii_lower(path); }

bool names_own_drive(std::string_view target) { return target.size() >= 2 && target[1] == ':'; }

}  // namespace qv
