#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The one rule for what a build may lay out in Game, whoever names the paths: an archive entry, a
// row of the build's file index or a row of the record of installed files.

// No game keeps files this deep or with names this long; a hostile archive or index would, to make
// every path test and the tree that holds it cost far more than its own size.
inline constexpr std::size_t MAX_ENTRY_DEPTH = 128;
inline constexpr std::size_t MAX_ENTRY_NAME_BYTES = 4096;
// The longest name of one file or folder that the common file systems hold.
inline constexpr std::size_t MAX_COMPONENT_BYTES = 255;

// Why `path`, "/"-separated and relative to Game, cannot name a place inside Game, or nothing when it
// can: it is empty or rooted, has an empty, "." or ".." component, a "\" or a NUL, is deeper than
// MAX_ENTRY_DEPTH components or longer than MAX_ENTRY_NAME_BYTES, has a component longer than
// MAX_COMPONENT_BYTES, or is a name the platform cannot hold (on Windows: a control character, one
// of < > : " | ? *, a component ending in a dot or a space, a device name such as "CON" or "lpt1.txt").
std::optional<std::string> game_path_problem(std::string_view path);

inline bool is_game_path(std::string_view path) { return !game_path_problem(path).has_value(); }

// One thing a build lays out in Game.
struct LaidOutPath {
  enum class Kind { file, folder, link };
  std::string path;  // "/"-separated, relative to Game
  Kind kind = Kind::file;
  std::string target{};  // a link's target, "/"-separated, read from the link's folder
};

// Why `paths` cannot all be laid out in Game together, or nothing when they can. Each path must pass
// game_path_problem and appear once (on Windows: once in any letter case); no path may lie below a
// file or a link of the set. A link's
// target must be relative and bounded as a path is, and followed from the link's folder it must stay
// inside Game without passing through another link of the set (whose own target would decide where
// a ".." leads: "up -> .." with "esc -> up/.." leaves Game although each text alone would not).
std::optional<std::string> layout_problem(const std::vector<LaidOutPath>& paths);

// Whether the link at `link` (a path of the set) with `target` stays inside Game when followed, as
// layout_problem decides it; `is_link` tells which "/"-separated paths are links of the same set.
bool link_stays_inside(std::string_view link, std::string_view target,
                       const std::function<bool(std::string_view)>& is_link);

}  // namespace qv
