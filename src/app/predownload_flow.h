#pragma once

#include <string>
#include <string_view>

namespace qv {

class AppState;
class Reporter;

// How a fetch ahead of the host's coming build ended.
enum class PredownloadOutcome {
  no_coming_build,  // the host announces none (what an earlier one kept is gone)
  not_current,      // the installed build is not the host's current one: the update comes first
  ready,            // everything the coming build needs is on disk beside Game
};

// The top bar's words for the coming build `version` (any text; shown as displayable_text, cut
// past 16 characters): "Next build v1.3 ready", and while it is fetched, or when that stopped,
// "Next build v1.3 · 45 %".
std::string next_build_ready_text(std::string_view version);
std::string next_build_progress_text(std::string_view version, double fraction);

// Fetches ahead what the host's coming build (the manifest's upcoming member, checked as the current
// build is) needs beyond the installed build, with the process's speed limit, so that once the host
// makes it current the update fetches nothing (prefetch_build); Game is not touched. Runs only over
// an install that is the host's current build. A coming build the host withdrew or replaced loses
// what was fetched for it. Reports nothing until there is something to fetch (the window runs it
// while idle); then the progress as a download's, and the top bar's words through the state
// (AppState::next_build) and a top bar refresh. Throws as ensure_game_installed, Cancelled
// when the state's cancel flag is set; what was fetched stays for the next try.
PredownloadOutcome predownload_coming_build(AppState& state, Reporter& reporter);

}  // namespace qv
