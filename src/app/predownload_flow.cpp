#include "app/predownload_flow.h"

#include <algorithm>
#include <cmath>

#include "app/app_state.h"
#include "app/build_request.h"
#include "app/form_values.h"
#include "app/install_flow.h"
#include "app/reporter.h"
#include "app/settings_form.h"
#include "core/errors.h"
#include "core/text.h"
#include "install/digest_text.h"
#include "install/install.h"
#include "install/manifest.h"
#include "net/request_failure.h"

namespace qv {
namespace {

// The top bar has room for a short version beside the other summaries: a longer one is cut.
std::string shown_version(std::string_view version) { return displayable_text(version, LineBreaks::replace, 16, 1); }

// Whether the installed build (its record) is the one `manifest` describes.
bool is_current(const Json& record, const Json& manifest) {
  const std::string installed = stated_digest(record);
  if (!installed.empty()) return installed == stated_digest(manifest);
  return !is_empty_member(record, "version") && member_text(record, "version") == member_text(manifest, "version");
}

// How far a fetch is, in whole percent, rounded down.
int whole_percent(double fraction) { return static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100)); }

// Tells the top bar how the coming build stands; a change of the whole percent only.
class NextBuildLine {
 public:
  NextBuildLine(AppState& state, Reporter& reporter, std::string version)
      : state_(state), reporter_(reporter), version_(std::move(version)) {}

  void fraction(double fraction) {
    const int percent = whole_percent(fraction);
    if (percent == percent_) return;
    percent_ = percent;
    show(next_build_progress_text(version_, fraction));
  }
  void ready() { show(next_build_ready_text(version_)); }

 private:
  void show(std::string text) {
    state_.set_next_build(std::move(text));
    reporter_.refresh(Refresh::top_bar);
  }

  AppState& state_;
  Reporter& reporter_;
  std::string version_;
  int percent_ = -1;
};

}  // namespace

std::string next_build_ready_text(std::string_view version) {
  return "Next build v" + shown_version(version) + " ready";
}

std::string next_build_progress_text(std::string_view version, double fraction) {
  return "Next build v" + shown_version(version) + " · " + std::to_string(whole_percent(fraction)) + " %";
}

PredownloadOutcome predownload_coming_build(AppState& state, Reporter& reporter) {
  Fields& fields = state.fields;
  sync_from_server_field(state);
  if (trim(fields.text(form_value::SERVER_ADDRESS)).empty()) {
    throw Failure("Enter the Server address your host gave you.");
  }
  const Json manifest = fetch_manifest(state, &reporter);
  const auto coming = upcoming_build(manifest);
  if (!coming) {
    // Withdrawn: what was fetched for it only takes room. A build fetched ahead that has since gone
    // live stays for the update.
    discard_prefetch(state.game_dir, stated_digest(manifest));
    state.set_next_build("");
    reporter.refresh(Refresh::top_bar);
    return PredownloadOutcome::no_coming_build;
  }
  const std::string version = member_text(*coming, "version");
  if (!is_current(read_local_version(state.game_dir), manifest)) return PredownloadOutcome::not_current;

  NextBuildLine line(state, reporter, version);
  line.fraction(0);
  bool part_kept = false;
  const BuildInstall request = build_request(state, reporter, *coming, part_kept,
                                             {.prefix = "Next build v" + shown_version(version) + ": ",
                                              .fraction = [&line](double fraction) { line.fraction(fraction); }});
  try {
    prefetch_build(request);
  } catch (const RequestFailure& failure) {
    throw_fetch_failure(failure, part_kept);
  }
  line.ready();
  reporter.progress_msg(next_build_ready_text(version) + ": it installs at once when the host makes it current.", 1.0);
  return PredownloadOutcome::ready;
}

}  // namespace qv
