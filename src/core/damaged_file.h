#pragma once

#include <filesystem>
#include <system_error>

namespace qv {

// A free name beside `path` for keeping a damaged file: "<name>.broken", then ".broken.1", ….
std::filesystem::path aside_name(const std::filesystem::path& path);

// Renames the damaged file at `path` to aside_name(path), so that a fresh one can take its place
// and nothing of the old is lost. The name it now has; empty, with `error` set, when it could not
// be moved.
std::filesystem::path set_damaged_file_aside(const std::filesystem::path& path, std::error_code& error);

}  // namespace qv
