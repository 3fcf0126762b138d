#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace qv {

// `path` made absolute with "." and ".." folded and links followed; it need not exist.
std::filesystem::path resolve_path(const std::filesystem::path& path);

// True when `path` is `folder` or lies inside it, compared component by component (a sibling whose
// name merely begins with the folder's name is outside). Both absolute and normalised.
bool is_within(const std::filesystem::path& folder, const std::filesystem::path& path);

// The components of a relative path written with "/" or "\" whatever the platform (empty ones kept).
std::vector<std::string_view> split_any_separator(std::string_view text);

// `relative`, a path from the host's manifest, resolved inside `folder`; nullopt when it is rooted,
// names a drive, or leads outside `folder` (through ".." or a link). Manifest paths come from the
// network and must never pick a file elsewhere.
std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& folder, std::string_view relative);

}  // namespace qv
