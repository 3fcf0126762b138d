#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The file in the data folder that lists the games this launcher started and let go, so that every
// launcher process on that folder (the window, a command run after --play) knows whether one still
// runs.
inline constexpr std::string_view STARTED_GAMES_FILE = "started_games.json";

// What the player reads when an install, an update or a repair would change Game under a game the
// launcher started.
inline constexpr const char* GAME_RUNNING_TEXT = "Close the game before updating it.";

// What tells a running process apart from any other that has had or will have its process id: its
// start time as the system keeps it (on Linux with the boot it belongs to). Nothing when no process
// runs under `pid` (one that has ended but was not yet collected counts as ended), or the system
// cannot tell.
std::optional<std::string> process_start_mark(long long pid);

// Adds the running game `pid` to the data folder's list, leaving out those that no longer run.
// The caller still holds the process (it is not yet collected), so `pid` is that game's. Failures
// are ignored: the list only keeps an update away from a running game.
void note_started_game(const std::filesystem::path& data_dir, long long pid);

// Whether a game on the data folder's list still runs: the same process, its id and start time
// both as noted, so a process that took an ended game's id since does not count. A missing,
// damaged or unreadable list names none.
bool started_game_runs(const std::filesystem::path& data_dir);

}  // namespace qv
