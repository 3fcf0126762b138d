#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "core/json_text.h"

namespace qv {

class AppState;
class Reporter;

// Added to a failure of the server or the connection once a part of the build is on disk.
inline constexpr const char* PART_KEPT_TEXT = "The part already downloaded is kept; the next try continues from it.";

// "Download / Update" reinstalls whatever is installed; a play action installs only when needed.
enum class Force { no, yes };

// Throws Failure GAME_RUNNING_TEXT (FailureKind::game_running) while a game that this launcher
// started on the state's data folder still runs: Game must not change under it (on Windows its
// files cannot even be replaced then).
void refuse_while_game_runs(const AppState& state);

// The host's published manifest from the patch URL field (after a re-derivation), kept as the
// last remote manifest. Its signature is checked first against the host's pinned key
// (check_manifest_trust, with the state's KeyTrust), and a key pinned or replaced is told to the
// player through `reporter` as a status. A signature that does not fit its manifest is fetched
// again once, as a player who read the two while the host published meets one. A key changed
// without a statement by the pinned key is put to the player (Reporter::ask), both fingerprints
// shown; only a yes takes it, for these very bytes. Throws Failure with the player's wording
// when it cannot be had, is refused by that check (nothing is written then but a damaged pins file
// set aside), or nothing is published.
Json fetch_manifest(AppState& state, Reporter* reporter = nullptr);

// Makes Game hold the build the host has published and returns the game client's path: with
// Force::no an install found up to date is left as it is. Reports each milestone's status and
// fraction, the download's progress, "Ready to play" at 1.0, a client-hint refresh, and for a stub
// build its status and an information dialog. After an install the configuration is saved.
// Throws Failure with the player's message (when the server or the connection failed after a part
// of the build arrived, followed by PART_KEPT_TEXT on a line of its own); Game is then untouched or fully installed,
// and the temporary folders are gone. While a game the launcher started runs, "Download / Update" is refused
// before anything else and an install that would change Game once the up-to-date test fails
// (refuse_while_game_runs). Throws Cancelled when the state's cancel flag is set. An update from the
// build's file index trusts installed files by size and time as recorded, or, for a repair, takes `found_damaged`
// from the check just made (BuildInstall::found_damaged), so only the damaged files are fetched.
std::filesystem::path ensure_game_installed(AppState& state, Reporter& reporter, Force force = Force::no,
                                            std::optional<std::set<std::string>> found_damaged = {});

}  // namespace qv
