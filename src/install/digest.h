#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace qv {

// The SHA-256 digest of the file's bytes as 64 lower-case hexadecimal digits, read `chunk` bytes at a
// time so memory stays bounded. Throws Failure with the system's message when the file cannot be
// opened or read.
std::string sha256_file(const std::filesystem::path& path, std::size_t chunk = 1048576);

}  // namespace qv
