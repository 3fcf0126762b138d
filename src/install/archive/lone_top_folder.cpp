#include "install/archive/lone_top_folder.h"

#include <algorithm>

namespace qv {

std::optional<std::string> lone_top_folder(const std::vector<TopEntry>& top) {
  constexpr std::string_view FINDER_LITTER = ".DS_Store";
  const bool litter_is_files = std::ranges::all_of(
      top, [&](const TopEntry& entry) { return entry.name != FINDER_LITTER || entry.kind == TopEntry::Kind::file; });
  std::optional<std::string> lone;
  for (const TopEntry& entry : top) {
    if (litter_is_files && entry.name == FINDER_LITTER) continue;
    if (entry.kind != TopEntry::Kind::folder || (lone && *lone != entry.name)) return std::nullopt;
    lone = entry.name;
  }
  return lone;
}

}  // namespace qv
