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
  // One mapping from a fetch's figures, whole archive or changes alone, to what the player sees.
  const auto on_download = [&reporter, texts, &part_kept, stated](const DownloadStatus& status) {
    part_kept = part_kept || status.reached > 0;
    const DownloadProgress progress = download_progress(status, stated);
    // The share of the fetch for whoever follows it (the top bar's line of a build fetched ahead).
    if (texts.fraction) texts.fraction(progress.share);
    DownloadReport report{.text = texts.prefix + progress.text, .fraction = progress.fraction};
    report.received = status.reached;
    // An update's changes count what it fetches alone; the archive's unknown total is its stated size.
    report.total = status.total != 0 || status.changes ? status.total : stated;
    report.received_this_run = status.reached - status.kept_at_start;
    report.flowing = status.phase == DownloadStatus::Phase::receiving;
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
