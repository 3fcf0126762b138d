#include "app/move_flow.h"

#include "app/app_state.h"
#include "app/reporter.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "install/site/disk_space.h"
#include "install/site/game_move.h"
#include "launch/started_games.h"

namespace qv {

std::string move_game_files(AppState& state, Reporter& reporter, const std::filesystem::path& target) {
  // The game holds its files open, and on Windows a folder in use cannot be renamed.
  if (started_game_runs(state.data_dir)) {
    throw Failure("Close the game before moving it.", FailureKind::game_running);
  }
  const bool back = std::filesystem::absolute(target).lexically_normal() ==
                    std::filesystem::absolute(state.game_dir).lexically_normal();
  const std::string where = path_to_utf8(back ? state.game_dir : target);
  reporter.status("Moving the game to " + where + "…");
  move_game(
      state.game_dir, target,
      [&](MoveStep step, std::int64_t done, std::int64_t total) {
        const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
        switch (step) {
          case MoveStep::copying:
            reporter.progress_msg(
                "Copying the game files: " + size_text(done, false) + " of " + size_text(total, true) + "…", fraction);
            break;
          case MoveStep::checking:
            reporter.progress_msg("Checking the copied files…", fraction);
            break;
          case MoveStep::switching:
            reporter.progress_msg("Switching to the new folder…", 1.0);
            break;
        }
      },
      &state.cancel);
  const std::string done = back ? "The game is back in " + where + "." : "The game is now in " + where + ".";
  reporter.status(done);
  reporter.refresh(Refresh::client_hint);
  reporter.refresh(Refresh::play_state);
  return done;
}

}  // namespace qv
