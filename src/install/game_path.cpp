#include "install/game_path.h"

#include <algorithm>
#include <map>

#include "core/contained_path.h"
#include "install/game_path_platform.h"

namespace qv {
namespace {

std::string joined(const std::vector<std::string_view>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) path += '/';
    path += parts[i];
  }
  return path;
}

}  // namespace

std::optional<std::string> game_path_problem(std::string_view path) {
  if (path.empty()) return "an empty path";
  if (path.size() > MAX_ENTRY_NAME_BYTES)
    return "a path longer than " + std::to_string(MAX_ENTRY_NAME_BYTES) + " bytes";
  if (path.find('\0') != std::string_view::npos) return "a NUL character";
  if (path.find('\\') != std::string_view::npos) return "a backslash";
  if (path.starts_with('/')) return "a rooted path";
  const auto parts = split_any_separator(path);
  if (parts.size() > MAX_ENTRY_DEPTH) return "a path deeper than " + std::to_string(MAX_ENTRY_DEPTH) + " folders";
  for (const auto part : parts) {
    if (part.empty() || part == "." || part == "..") return "an empty, \".\" or \"..\" component";
    if (part.size() > MAX_COMPONENT_BYTES) {
      return "a name longer than " + std::to_string(MAX_COMPONENT_BYTES) + " bytes";
    }
    if (auto problem = platform_name_problem(part)) return problem;
  }
  return std::nullopt;
}

bool link_stays_inside(std::string_view link, std::string_view target,
                       const std::function<bool(std::string_view)>& is_link) {
  if (target.empty() || target.size() > MAX_ENTRY_NAME_BYTES || target.starts_with('/') ||
      target.find('\0') != std::string_view::npos || target.find('\\') != std::string_view::npos) {
    return false;
  }
  if (names_own_drive(target)) return false;
  auto place = split_any_separator(link);
  place.pop_back();
  const auto steps = split_any_separator(target);
  if (steps.size() > MAX_ENTRY_DEPTH) return false;
  for (const auto step : steps) {
    // Where a ".." (or anything) leads from a link of the set depends on that link's own target.
    if (!place.empty() && is_link(joined(place, place.size()))) return false;
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      if (place.empty()) return false;
      place.pop_back();
    } else {
      place.push_back(step);
    }
  }
  return true;
}

std::optional<std::string> layout_problem(const std::vector<LaidOutPath>& paths) {
  // What each path is, by its identity on this platform; a folder that other paths imply counts too.
  std::map<std::string, LaidOutPath::Kind> kinds;
  for (const LaidOutPath& laid : paths) {
    if (auto problem = game_path_problem(laid.path)) return "\"" + laid.path + "\": " + *problem;
    const auto [at, added] = kinds.emplace(path_identity(laid.path), laid.kind);
    if (!added) return "\"" + laid.path + "\" is listed twice";
  }
  for (const LaidOutPath& laid : paths) {
    const auto parts = split_any_separator(laid.path);
    for (std::size_t depth = 1; depth < parts.size(); ++depth) {
      const auto above = kinds.find(path_identity(joined(parts, depth)));
      if (above != kinds.end() && above->second != LaidOutPath::Kind::folder) {
        return "\"" + laid.path + "\" lies below a file or a link";
      }
    }
  }
  const auto is_link = [&kinds](std::string_view path) {
    const auto found = kinds.find(path_identity(path));
    return found != kinds.end() && found->second == LaidOutPath::Kind::link;
  };
  for (const LaidOutPath& laid : paths) {
    if (laid.kind == LaidOutPath::Kind::link && !link_stays_inside(laid.path, laid.target, is_link)) {
      return "the link \"" + laid.path + "\" leads outside Game";
    }
  }
  return std::nullopt;
}

}  // namespace qv
