#pragma once

#include <optional>

#include "install/record/verify_install.h"

namespace qv {

class AppState;
class Reporter;

// Checks every installed file against the install's record, reporting "Checking game files… {done}
// / {total} MB" while it hashes and at the end the summary with the first few problems, one a line. Returns what it
// found. Throws Failure when Game has no record, Cancelled when the state's cancel flag is set.
VerifyResult verify_game_files(AppState& state, Reporter& reporter);

// Checks the install as verify_game_files does and, when anything is wrong, makes Game whole again
// with a forced install of the published build that takes the check's findings for the files it
// hashed, so only the missing and damaged files are fetched (all of the build when the host
// publishes no file index) and nothing is hashed twice; files the record does not list, the
// player's, stay. Refused before the check while a game the launcher started runs
// (refuse_while_game_runs). Without a record there is nothing to check against: the install then hashes the
// files at the index's paths and fetches what differs, and nothing is returned. Returns the check
// made before the repair. Throws Failure with the player's message as the install does; Game is then
// as it was.
std::optional<VerifyResult> repair_game_files(AppState& state, Reporter& reporter);

}  // namespace qv
