#pragma once

#include <filesystem>

namespace qv {

// On Windows, `path` in the extended-length form (\\?\C:\..., \\?\UNC\server\share\...), which the
// system's file calls take past MAX_PATH (260 characters) whatever the system's long-path setting:
// made absolute paths only, normalised, since that form takes no "." or ".." and no "/". A relative
// path, or one already in a \\?\ or \\.\ form, is left as it is. Elsewhere `path` itself.
std::filesystem::path extended_length_path(const std::filesystem::path& path);

// The path as the player knows it, for a message: an extended-length form made by
// extended_length_path back in its plain form. Elsewhere `path` itself.
std::filesystem::path plain_path(const std::filesystem::path& path);

}  // namespace qv
