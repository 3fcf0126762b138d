#include "core/extended_path.h"

namespace qv {

// POSIX systems bound a path by PATH_MAX, which no prefix lifts.
std::filesystem::path extended_length_path(const std::filesystem::path& path) { return path; }

std::filesystem::path plain_path(const std::filesystem::path& path) { return path; }

}  // namespace qv
