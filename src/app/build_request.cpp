#include "app/build_request.h"

#include "app/form_values.h"
#include "app/install_flow.h"
#include "app/progress_text.h"
#include "core/config.h"
#include "install/download/archive_url.h"
#include "install/index/file_index.h"
#include "install/install_decision.h"
#include "net/failure_wording.h"
#include "net/request_failure.h"

namespace qv {

BuildInstall build_request(AppState& state, Reporter& reporter, const Json& manifest, bool& part_kept,
                           FetchTexts texts) {
  const std::string patches_url = state.fields.text(form_value::PATCHES_URL);
  const std::int64_t stated = stated_size(manifest);
  // One mapping from a fetch's figures to what the player sees: the flow's bar and status, and the
  // share of the fetch for whoever follows it (the top bar's line of a build fetched ahead).
  const auto report_of = [texts](const DownloadProgress& progress) {
    if (texts.fraction) texts.fraction(progress.share);
    return DownloadReport{.text = texts.prefix + progress.text, .fraction = progress.fraction};
  };
  const auto on_download = [&reporter, report_of, &part_kept, stated](const DownloadStatus& status) {
    part_kept = part_kept || status.reached > 0;
    DownloadReport report = report_of(download_progress(status, stated));
    report.received = status.reached;
    report.total = status.total != 0 ? status.total : stated;
    report.received_this_run = status.reached - status.kept_at_start;
    report.flowing = status.phase == DownloadStatus::Phase::receiving;
    reporter.download_progress(report);
  };
  const auto on_change_bytes = [&reporter, report_of, &part_kept, stated](std::int64_t received,
                                                                          std::int64_t to_fetch) {
    part_kept = part_kept || received > 0;
    DownloadReport report = report_of(change_progress(received, to_fetch, stated));
    report.received = received;
    report.total = to_fetch;
    report.received_this_run = received;
    reporter.download_progress(report);
  };
  return {
      .manifest = manifest,
      .archive_url = archive_url(patches_url, member_text(manifest, "filename")),
      .index_url = is_empty_member(manifest, INDEX_FILENAME_KEY)
                       ? ""
                       : archive_url(patches_url, member_text(manifest, INDEX_FILENAME_KEY)),
      .game_dir = state.game_dir,
      .on_download = on_download,
      .on_change_bytes = on_change_bytes,
      .on_line = [&reporter, texts](const std::string& text) { reporter.status(texts.prefix + text); },
      .on_step = [&reporter](const std::string& status, double fraction) { reporter.progress_msg(status, fraction); },
      .on_fallback =
          [&state, &reporter](const std::string& reason) {
            state.remember_failure(reason);
            reporter.status(reason);
          },
      .cancel = &state.cancel,
      .previous_build = keeps_previous_build(state.config_value(KEEP_PREVIOUS_BUILD_KEY)) ? PreviousBuild::kept
                                                                                          : PreviousBuild::removed};
}

void throw_fetch_failure(const RequestFailure& failure, bool part_kept) {
  // The part already downloaded stays for the next try; the player should not fear losing it.
  if (part_kept) throw Failure(friendly_http_error(failure) + "\n" + PART_KEPT_TEXT, failure.kind());
  throw Failure(friendly_http_error(failure), failure.kind());
}

}  // namespace qv
