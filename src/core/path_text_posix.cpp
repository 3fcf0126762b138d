#include "core/path_text.h"

namespace qv {

// A POSIX path is bytes, and the launcher's text is UTF-8 already.
std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

std::string generic_path_to_utf8(const std::filesystem::path& path) { return path.generic_string(); }

}  // namespace qv
