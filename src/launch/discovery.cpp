#include "launch/discovery.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/contained_path.h"
#include "core/folder_walk.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/text.h"
#include "launch/file_name_rules.h"

namespace qv {
namespace fs = std::filesystem;
namespace {

// A path whose drive is missing or not ready, or that cannot be examined, counts as missing.
bool exists_quietly(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

bool is_file_quietly(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && !error;
}

bool is_folder_quietly(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error) && !error;
}

// The last component of the manifest's client path: a bare name, safe to look for anywhere.
fs::path manifest_file_name(std::string_view exe_relative) {
  const auto components = split_any_separator(exe_relative);
  const auto last = std::find_if(components.rbegin(), components.rend(), [](auto c) { return !c.empty(); });
  return last == components.rend() ? fs::path() : path_from_utf8(*last);
}

bool has_binaries_and_win64(const fs::path& path) {
  bool binaries = false;
  bool win64 = false;
  for (const auto& component : path) {
    binaries = binaries || component == "Binaries";
    win64 = win64 || component == "Win64";
  }
  return binaries && win64;
}

bool has_binaries_and_win64_any_case(const fs::path& path) {
  bool binaries = false;
  bool win64 = false;
  for (const auto& component : path) {
    const auto name = ascii_lower(path_to_utf8(component));
    binaries = binaries || name == "binaries";
    win64 = win64 || name == "win64";
  }
  return binaries && win64;
}

// Builds named like the client can sit at any depth; a packaged Unreal binary is preferred, then
// the shallowest, then a fixed order so the choice never depends on directory listing order.
std::optional<fs::path> find_client_by_name(const fs::path& game_dir, const fs::path& name) {
  if (name.empty()) return std::nullopt;
  std::vector<fs::path> hits;
  try {
    walk_folder(game_dir, [&](const WalkedEntry& entry) {
      if (same_file_name(entry.path.filename(), name)) hits.push_back(entry.path);
    });
  } catch (const FolderUnreadable&) {
    // A folder that cannot be read may hide the client that the order below would choose: a choice
    // made from part of Game could start another build's client, so none is made.
    return std::nullopt;
  }
  const auto sort_key = [](const fs::path& hit) {
    return std::make_tuple(!has_binaries_and_win64(hit), std::distance(hit.begin(), hit.end()),
                           ascii_lower(path_to_utf8(hit)));
  };
  std::sort(hits.begin(), hits.end(), [&](const fs::path& a, const fs::path& b) { return sort_key(a) < sort_key(b); });
  const auto file = std::find_if(hits.begin(), hits.end(), is_file_quietly);
  if (file == hits.end()) return std::nullopt;
  return *file;
}

std::optional<fs::path> find_at_manifest_path(const fs::path& base, std::string_view exe_relative) {
  const fs::path game_dir = base / "Game";
  if (const auto candidate = resolve_inside(game_dir, exe_relative); candidate && exists_quietly(*candidate)) {
    return *candidate;
  }
  if (!exists_quietly(game_dir)) return std::nullopt;
  return find_client_by_name(game_dir, manifest_file_name(exe_relative));
}

// Whether `client` lies in the Game folder of another launcher (one holding its version record):
// a launcher folder copied with its settings still names the original's client, and starting it
// would start the original's build and write this launcher's session, token and all, into the
// original's Game.
bool in_another_launchers_game(const fs::path& client, const fs::path& own_game) {
  const fs::path resolved = resolve_path(client);
  for (fs::path folder = resolved.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
    std::error_code error;
    if (fs::equivalent(folder, own_game, error) && !error) return false;
    if (same_file_name(folder.filename(), "Game") && exists_quietly(folder / LOCAL_VERSION_FILE)) return true;
  }
  return false;
}

}  // namespace

std::string discover_client(const fs::path& base, std::string_view configured, std::string_view exe_relative) {
  // Another launcher's client is searched for again, as if none had been configured.
  bool passed_over = false;
  if (!configured.empty()) {
    const fs::path chosen = path_from_utf8(configured);
    const fs::path candidate = chosen.is_absolute() ? chosen : resolve_path(base / chosen);
    passed_over = in_another_launchers_game(candidate, base / "Game");
    if (!passed_over && exists_quietly(candidate)) return path_to_utf8(candidate);
  }
  if (!exe_relative.empty()) {
    if (const auto found = find_at_manifest_path(base, exe_relative)) return found->string();
  }
  for (const auto& relative : CLIENT_CANDIDATES) {
    const fs::path candidate = resolve_path(base / relative);
    if (exists_quietly(candidate)) return path_to_utf8(candidate);
  }
  for (const auto written : HOST_CLIENT_CANDIDATES) {
    const fs::path candidate = path_from_utf8(written);
    if (candidate.is_absolute() && exists_quietly(candidate)) return std::string(written);
  }
  return passed_over ? std::string() : std::string(configured);
}

fs::path packaged_game_root(const fs::path& client) {
  const fs::path folder = resolve_path(client).parent_path();
  const fs::path binaries = folder.parent_path();
  const fs::path above = binaries.parent_path();
  if (ascii_lower(path_to_utf8(folder.filename())) == "win64" &&
      ascii_lower(path_to_utf8(binaries.filename())) == "binaries" && exists_quietly(above)) {
    return above;
  }
  return folder;
}

bool is_unreal_client(const fs::path& client) {
  if (has_binaries_and_win64_any_case(resolve_path(client))) return true;
  const fs::path root = packaged_game_root(client);
  return is_folder_quietly(root / "Content" / "Paks") || is_folder_quietly(root / "Binaries" / "Win64");
}

fs::path resolve_launch_cwd(const fs::path& client) { return resolve_path(client).parent_path(); }

}  // namespace qv
