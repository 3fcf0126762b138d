/*
 * Confines a relative path to a folder: the text is cut at both kinds of separator, rejoined piece
 * by piece, resolved, and compared with the folder resolved in the same way.
 */
#include "core/contained_path.h"

#include "core/path_text.h"

#include <string>
#include <system_error>

namespace qv {

std::filesystem::path resolve_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

bool is_within(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto inner = path.begin();
  for (const auto& component : folder) {
    if (component.empty()) continue;  // the trailing separator of "dir/"
    if (inner == path.end() || *inner != component) return false;
    ++inner;
  }
  return true;
}

std::vector<std::string_view> split_any_separator(std::string_view text) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  // Runs one step past the end so that the last component is stored too: "a/b\c" gives three, and
  // an empty text gives one empty component, so front() has something to read.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '\\') {
      components.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return components;
}

std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& folder, std::string_view relative) {
  const auto components = split_any_separator(relative);
  if (components.front().empty()) return std::nullopt;
  std::filesystem::path joined;
  for (const auto component : components) {
    if (component.empty()) continue;
    const std::filesystem::path piece = path_from_utf8(component);
    // Joining a rooted piece with /= would discard what was joined before it.
    if (piece.has_root_path()) return std::nullopt;
    joined /= piece;
  }
  const std::filesystem::path resolved_folder = resolve_path(folder);
  // Folding comes before the comparison: "a/../../x" climbs to the folder's parent and is refused
  // below.
  const std::filesystem::path candidate = resolve_path(resolved_folder / joined);
  if (!is_within(resolved_folder, candidate)) return std::nullopt;
  return candidate;
}

}  // namespace qv
