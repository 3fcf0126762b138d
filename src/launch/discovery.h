#pragma once

#include <array>
#include <filesystem>

#include <string>
#include <string_view>
#include "core/contained_path.h"

namespace qv {

// Where a client usually sits, relative to the launcher's folder, most specific layouts first.
// Built from components so they read the same with either separator.
inline const std::array<std::filesystem::path, 10> CLIENT_CANDIDATES = {
    std::filesystem::path("Game") / "QuarnvaleLyra.cmd",
    std::filesystem::path("Game") / "Quarnvale.cmd",
    std::filesystem::path("Game") / "Binaries" / "Win64" / "Quarnvale.exe",
    std::filesystem::path("Game") / "Quarnvale" / "Binaries" / "Win64" / "Quarnvale.exe",
    std::filesystem::path("Game") / "Windows" / "Quarnvale" / "Binaries" / "Win64" / "Quarnvale.exe",
    std::filesystem::path("Game") / "Windows" / "Quarnvale.exe",
    std::filesystem::path("Game") / "Quarnvale.exe",
    std::filesystem::path("Game") / "Quarn-vale.exe",
    std::filesystem::path("Game") / "WindowsNoEditor" / "Quarnvale.exe",
    std::filesystem::path("Game") / "kx-delver.exe",
};

// Client builds on the host's own machine, so the host can play from its build folders. They are
// drive paths; where the platform has no drives they are not absolute and are never tried.
inline constexpr std::array<std::string_view, 4> HOST_CLIENT_CANDIDATES = {
    R"(I:\TVZ\QuarnvaleLyra\Dist\LauncherClient\QuarnvaleLyra.cmd)",
    R"(I:\TVZ\Quarnvale\Dist\Windows\Quarnvale.exe)",
    R"(I:\TVZ\Quarnvale\Dist\Windows\Quarnvale\Binaries\Win64\Quarnvale.exe)",
    R"(I:\TVZ\Quarnvale\Dist\Windows\Windows\Quarnvale.exe)",
};

// Finds the game client: the `configured` path (relative to `base`) when it exists and does not
// lie in another launcher's Game (a folder named Game, holding a version record, that is not
// base/Game: the original of a copied launcher folder); else the install-relative `exe_relative`
// inside base/Game, or a file of its name anywhere under base/Game; else the first existing
// CLIENT_CANDIDATES entry under `base`; else a host build path. Folders count as found except in
// the search by name. An `exe_relative` that would lead outside base/Game (rooted, with a drive,
// or climbing out with "..") is never taken as a path; only its last component is used, as a name.
// Returns `configured` unchanged when nothing is found, or nothing when it was another launcher's.
// A path that cannot be examined counts as missing, and the search by name finds nothing in a Game
// with a folder it cannot read (what it hides could change the choice). Never fails.
std::string discover_client(const std::filesystem::path& base, std::string_view configured = {},
                            std::string_view exe_relative = {});

// The folder of a packaged Unreal build that holds Binaries and Content: three levels above a
// client in .../Binaries/Win64 (names compared without regard to case) when that folder exists,
// else the client's own folder. Resolved.
std::filesystem::path packaged_game_root(const std::filesystem::path& client);

// True for a client in a Binaries and a Win64 folder (any case, any position), or whose packaged
// game root holds Content/Paks or Binaries/Win64.
bool is_unreal_client(const std::filesystem::path& client);

// The folder that holds the resolved client; the game starts there.
std::filesystem::path resolve_launch_cwd(const std::filesystem::path& client);

}  // namespace qv
