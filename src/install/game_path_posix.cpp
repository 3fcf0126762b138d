#include "install/game_path_platform.h"

namespace qv {

std::optional<std::string> platform_name_problem(std::string_view) { return std::nullopt; }

std::string path_identity(std::string_view path) { return std::string(path); }

bool names_own_drive(std::string_view) { return false; }

}  // namespace qv
