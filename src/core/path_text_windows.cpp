#include "core/path_text.h"
#include "core/wide_text.h"

namespace qv {

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(utf8_to_wide(utf8)); }

std::string path_to_utf8(const std::filesystem::path& path) { return wide_to_utf8(path.native()); }

std::string generic_path_to_utf8(const std::filesystem::path& path) { return wide_to_utf8(path.generic_wstring()); }

}  // namespace qv
