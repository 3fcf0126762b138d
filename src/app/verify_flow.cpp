#include "app/verify_flow.h"

#include <algorithm>
#include <set>
#include <string>

#include "app/app_state.h"
#include "app/install_flow.h"
#include "app/progress_text.h"
#include "app/reporter.h"

namespace qv {
namespace {

// The summary, then which files are wrong: the first few, one a line, so the status line says which.
std::string found_text(const VerifyResult& result) {
  constexpr std::size_t SHOWN = 3;
  std::string text = verify_summary(result);
  for (std::size_t i = 0; i < std::min(result.problems.size(), SHOWN); ++i)
    text += "\n" + problem_line(result.problems[i]);
  if (result.problems.size() > SHOWN) text += "\nand " + std::to_string(result.problems.size() - SHOWN) + " more.";
  return text;
}

// The check runs before the repair's own milestones, which begin at 0.05. It reports once per whole
// percent, not once per file: an install holds thousands of files.
VerifyResult checked_files(AppState& state, Reporter& reporter, double up_to) {
  reporter.progress_msg("Checking game files…", 0.0);
  int last_percent = 0;
  const VerifyResult result = verify_install(
      state.game_dir,
      [&reporter, &last_percent, up_to](std::int64_t done, std::int64_t total) {
        const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
        const int percent = static_cast<int>(share * 100.0);
        if (percent == last_percent) return;
        last_percent = percent;
        reporter.progress_msg("Checking game files… " + megabytes(done) + " / " + megabytes(total) + " MB",
                              up_to * share);
      },
      &state.cancel);
  reporter.answer(found_text(result));
  return result;
}

}  // namespace

VerifyResult verify_game_files(AppState& state, Reporter& reporter) {
  VerifyResult result = checked_files(state, reporter, 1.0);
  reporter.progress(1.0);
  return result;
}

std::optional<VerifyResult> repair_game_files(AppState& state, Reporter& reporter) {
  refuse_while_game_runs(state);
  std::optional<VerifyResult> result;
  try {
    result = checked_files(state, reporter, 0.05);
  } catch (const MissingInstallRecord&) {
    ensure_game_installed(state, reporter, Force::yes);
    reporter.answer("Game files repaired.");
    return std::nullopt;
  }
  if (result->whole()) {
    reporter.progress(1.0);
    return result;
  }
  std::set<std::string> damaged;
  for (const FileProblem& problem : result->problems) damaged.insert(problem.path);
  ensure_game_installed(state, reporter, Force::yes, std::move(damaged));
  reporter.answer("Game files repaired. " + found_text(*result));
  return result;
}

}  // namespace qv
