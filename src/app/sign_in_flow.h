#pragma once

#include "net/sign_in.h"

namespace qv {

class AppState;
class Reporter;

// Signs in (or registers and signs in) with the user name and password of the state's fields.
// On success the login state is set, the login label and a play-state refresh are reported, the
// settings are saved and the closing status follows. Throws Failure with the player's message;
// the login state is then as it was. The password never leaves the fields.
void sign_in(AppState& state, Reporter& reporter, SignInKind kind);

}  // namespace qv
