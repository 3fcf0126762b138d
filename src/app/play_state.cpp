/*
 * Maps a few facts about login and install to the texts around the play buttons. Neither function
 * reads any state, so equal arguments give equal texts. In both, the order of the tests decides
 * which text wins.
 */
#include "app/play_state.h"

#include "core/text.h"

namespace qv {

PlayState play_state(bool logged_in, bool stub_install, bool client_present, bool can_attempt_login) {
  // Tested before client_present, so a stub install gets this text even when its client is missing
  // from disk.
  if (logged_in && stub_install) {
    return {true,
            "Logged in — use Host / Solo for local testing. This install is a stub placeholder (not the full game "
            "yet)."};
  }
  if (logged_in && client_present) {
    return {true,
            "Solo: use Host / Solo. Play joins a dedicated/friend host (falls back to local host if nobody answers)."};
  }
  if (logged_in) {
    return {true, "Logged in — Download or Play installs the game. For solo testing prefer Host / Solo after install."};
  }
  if (can_attempt_login) return {true, "Click LAUNCH GAME or Host / Solo — will log in first, then launch."};
  return {false, "Log in first — then Host / Solo (alone) or LAUNCH GAME (join a host)."};
}

std::string client_hint_text(bool client_present, bool stub_install, std::string_view version) {
  // shown is filled even for an empty version, so the test further down must look at version
  // itself.
  const std::string shown =
      version.empty() ? std::string("unknown") : displayable_text(version, LineBreaks::replace, 200);
  if (client_present && stub_install) {
    return "Stub v" + shown +
           " installed — Play works, but this is only a placeholder until the host publishes a real game build.";
  }
  if (client_present) return "Ready to play — version " + shown;
  // Reached only without a client, stub or not: version "1.2" gives "Version 1.2 recorded but game
  // exe missing".
  if (!version.empty()) {
    return "Version " + shown + " recorded but game exe missing — click Play or Download / Update.";
  }
  return "No game installed yet — click Play (it will download) or Download / Update.";
}

}  // namespace qv
