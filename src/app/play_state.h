#pragma once

#include <string>
#include <string_view>

namespace qv {

// What the play buttons and the hint under them show.
struct PlayState {
  bool enabled;
  std::string hint;
};

// The first row that applies: logged in with a stub install, logged in with a client present,
// logged in, able to log in first, or nothing to play with.
PlayState play_state(bool logged_in, bool stub_install, bool client_present, bool can_attempt_login);

// The hint under the progress bar. An empty `version` reads "unknown" where a client is present.
std::string client_hint_text(bool client_present, bool stub_install, std::string_view version);

}  // namespace qv
