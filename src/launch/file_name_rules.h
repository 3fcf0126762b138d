#pragma once

#include <filesystem>

namespace qv {

// True when the two file names name the same entry under the platform's rules: exact on POSIX,
// without regard to case on Windows.
bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qv
