/*
 * Pins the player-facing wording and the enabled flag that play_state and client_hint_text derive
 * from their arguments alone, with no host or install folder involved.
 */
#include "app/play_state.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(PlayState, FirstMatchingRowWins) {
  struct Row {
    bool logged_in, stub, client, can_login;
    bool enabled;
    // Only the start of the hint is compared, so wording after this prefix can change without
    // breaking the test.
    const char* hint_start;
  };
  // The last two rows differ only in can_login: without it, a logged-out player gets a disabled
  // button and the log-in hint.
  const std::vector<Row> rows = {
      {true, true, false, false, true, "Logged in — use Host / Solo"},  // the stub flag alone decides
      {true, false, true, false, true, "Solo: use Host / Solo."},
      {true, false, false, false, true, "Logged in — Download or Play"},
      {false, true, true, true, true, "Click LAUNCH GAME or Host / Solo"},
      {false, true, true, false, false, "Log in first — then Host / Solo"},
  };
  for (const Row& row : rows) {
    const PlayState state = play_state(row.logged_in, row.stub, row.client, row.can_login);
    // The expected prefix is printed on failure because it identifies the row; EXPECT lets the
    // remaining rows run.
    EXPECT_EQ(state.enabled, row.enabled) << row.hint_start;
    EXPECT_TRUE(state.hint.starts_with(row.hint_start)) << state.hint;
  }
}

// An empty version becomes "unknown" even after the "v" prefix, hence "vunknown". Whole strings
// are compared, so any rewording must be repeated here.
TEST(ClientHint, ShowsUnknownForAMissingVersion) {
  EXPECT_EQ(client_hint_text(true, true, ""),
            "Stub vunknown installed — Play works, but this is only a placeholder until the host publishes a real game "
            "build.");
  EXPECT_EQ(client_hint_text(true, false, ""), "Ready to play — version unknown");
  EXPECT_EQ(client_hint_text(true, false, "1.0"), "Ready to play — version 1.0");
  EXPECT_EQ(client_hint_text(false, true, "0.9"),
            "Version 0.9 recorded but game exe missing — click Play or Download / Update.");
  EXPECT_EQ(client_hint_text(false, false, ""),
            "No game installed yet — click Play (it will download) or Download / Update.");
}

}  // namespace
}  // namespace qv
