#pragma once

#include "net/sign_in.h"

namespace qv {

class AppState;
class Reporter;

// What follows a sign-in: the player's click on a play button, or the play that signed in on its way.
enum class AfterSignIn { player_plays, play_goes_on };

// Signs in (or registers and signs in) with the user name and password of the state's fields.
// On success the login state is set, the login label and a play-state refresh are reported, the
// settings are saved and, unless a play goes on, the closing status asks for the play. Throws
// Failure with the player's message; the login state is then as it was. The password never leaves
// the fields.
void sign_in(AppState& state, Reporter& reporter, SignInKind kind, AfterSignIn after = AfterSignIn::player_plays);

}  // namespace qv
