#include "app/predownload_flow.h"

#include <algorithm>
#include <cmath>

#include "app/app_state.h"
#include "app/form_values.h"
#include "app/install_flow.h"
#include "app/progress_text.h"
#include "app/reporter.h"
#include "app/settings_form.h"
#include "core/errors.h"
#include "core/text.h"
#include "install/download/archive_url.h"
#include "install/index/file_index.h"
#include "install/install.h"
#include "install/install_decision.h"
#include "install/manifest.h"
#include "net/failure_wording.h"
#include "net/request_failure.h"

namespace qv {
namespace {

// The top bar has room for a short version beside the other summaries: a longer one is cut.
std::string shown_version(std::string_view version) { return displayable_text(version, LineBreaks::replace, 16, 1); }

std::string lower_digest(const Json& manifest) { return ascii_lower(trim(member_text(manifest, "sha256"))); }

// Whether the installed build (its record) is the one `manifest` describes.
bool is_current(const Json& record, const Json& manifest) {
  const std::string installed = lower_digest(record);
  if (!installed.empty()) return installed == lower_digest(manifest);
  return !is_empty_member(record, "version") && member_text(record, "version") == member_text(manifest, "version");
}

// Tells the top bar how the coming build stands; a change of the whole percent only.
class NextBuildLine {
 public:
  NextBuildLine(AppState& state, Reporter& reporter, std::string version)
      : _state(state), _reporter(reporter), _version(std::move(version)) {}

  void fraction(double fraction) {
    const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
    if (percent == _percent) return;
    _percent = percent;
    show(next_build_progress_text(_version, fraction));
  }
  void ready() { show(next_build_ready_text(_version)); }

 private:
  void show(std::string text) {
    _state.set_next_build(std::move(text));
    _reporter.refresh(Refresh::top_bar);
  }

  AppState& _state;
  Reporter& _reporter;
  std::string _version;
  int _percent = -1;
};

}  // namespace

std::string next_build_ready_text(std::string_view version) {
  return "Next build v" + shown_version(version) + " ready";
}

std::string next_build_progress_text(std::string_view version, double fraction) {
  const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
  return "Next build v" + shown_version(version) + " · " + std::to_string(percent) + " %";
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
    discard_prefetch(state.game_dir, lower_digest(manifest));
    state.set_next_build("");
    reporter.refresh(Refresh::top_bar);
    return PredownloadOutcome::no_coming_build;
  }
  const std::string version = member_text(*coming, "version");
  if (!is_current(read_local_version(state.game_dir), manifest)) return PredownloadOutcome::not_current;

  NextBuildLine line(state, reporter, version);
  line.fraction(0);
  const std::int64_t stated = stated_size(*coming);
  const std::string prefix = "Next build v" + shown_version(version) + ": ";
  const auto on_download = [&](const DownloadStatus& status) {
    const DownloadProgress progress = download_progress(status, stated);
    const double fraction = status.total > 0 ? static_cast<double>(status.reached) / static_cast<double>(status.total)
                            : stated > 0     ? static_cast<double>(status.reached) / static_cast<double>(stated)
                                             : 0.0;
    line.fraction(fraction);
    reporter.download_progress({.text = prefix + progress.text,
                                .fraction = progress.fraction,
                                .received = status.reached,
                                .total = status.total != 0 ? status.total : stated,
                                .received_this_run = status.reached - status.kept_at_start,
                                .flowing = status.phase == DownloadStatus::Phase::receiving});
  };
  const auto on_change_bytes = [&](std::int64_t received, std::int64_t to_fetch) {
    const DownloadProgress progress = change_progress(received, to_fetch, stated);
    line.fraction(to_fetch > 0 ? static_cast<double>(received) / static_cast<double>(to_fetch) : 1.0);
    reporter.download_progress({.text = prefix + progress.text,
                                .fraction = progress.fraction,
                                .received = received,
                                .total = to_fetch,
                                .received_this_run = received});
  };
  const std::string patches_url = fields.text(form_value::PATCHES_URL);
  try {
    prefetch_build({.manifest = *coming,
                    .archive_url = archive_url(patches_url, member_text(*coming, "filename")),
                    .index_url = is_empty_member(*coming, INDEX_FILENAME_KEY)
                                     ? ""
                                     : archive_url(patches_url, member_text(*coming, INDEX_FILENAME_KEY)),
                    .game_dir = state.game_dir,
                    .on_download = on_download,
                    .on_change_bytes = on_change_bytes,
                    .on_line = [&reporter, &prefix](const std::string& text) { reporter.status(prefix + text); },
                    .on_step = [&reporter](const std::string& status,
                                           double fraction) { reporter.progress_msg(status, fraction); },
                    .cancel = &state.cancel});
  } catch (const RequestFailure& failure) {
    throw Failure(friendly_http_error(failure) + "\n" + PART_KEPT_TEXT, failure.kind());
  }
  line.ready();
  reporter.progress_msg(next_build_ready_text(version) + ": it installs at once when the host makes it current.", 1.0);
  return PredownloadOutcome::ready;
}

}  // namespace qv
