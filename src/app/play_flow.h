#pragma once

#include <string>

#include "app/play_state.h"

namespace qv {

class AppState;
class Reporter;

// The play action, joining a host or, with `host_session`, hosting alone: signs in first when
// nobody is and the fields allow it, installs or updates the game when needed, writes the session
// and starts the game, watching it for an early exit. Throws Failure with the player's message.
void play(AppState& state, Reporter& reporter, bool host_session);

// The client_exe field names something on disk.
bool client_present(const AppState& state);

// The play buttons' state and hint, and the hint under the progress bar, for the state as it is now
// (the version record is read from Game on every call).
PlayState current_play_state(const AppState& state);
std::string current_client_hint(const AppState& state);

}  // namespace qv
