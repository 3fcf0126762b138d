#pragma once

#include <filesystem>
#include <string>

namespace qv {

class AppState;
class Reporter;

// "Move game files…" and --move-game: moves the installed game into `target` and makes Game a
// link to it, or with `target` naming Game itself moves it back (game_move.h), showing how far the
// copy and its check have got. Returns the sentence that says where the game is now. Throws Failure
// "Close the game before moving it." (FailureKind::game_running) while a game this launcher started
// still runs, and move_game's failures.
std::string move_game_files(AppState& state, Reporter& reporter, const std::filesystem::path& target);

}  // namespace qv
