#include "app/progress_text.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"

namespace qv {

// One decimal with a point, whatever the process locale says (Qt sets it from the environment).
std::string megabytes(std::int64_t bytes) {
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / 1048576.0, std::chars_format::fixed, 1);
  return std::string(text, result.ptr);
}

std::string download_start_text(std::string_view version, std::int64_t size) {
  std::string text = "Downloading… " + displayable_text(version, LineBreaks::replace, 200);
  if (size != 0) text += " (" + megabytes(size) + " MB)";
  return text;
}

namespace {

enum class Round { down, up };

// "30 s": a time in whole seconds.
std::string seconds_text(std::chrono::milliseconds time, Round round) {
  const auto whole = round == Round::down ? std::chrono::floor<std::chrono::seconds>(time)
                                          : std::chrono::ceil<std::chrono::seconds>(time);
  return std::to_string(whole.count()) + " s";
}

}  // namespace

DownloadProgress download_progress(const DownloadStatus& status, std::int64_t stated) {
  if (status.changes) return change_progress(status.reached, status.total, stated);
  const std::int64_t known = status.total != 0 ? status.total : stated;
  const double share =
      known > 0 ? std::min(1.0, static_cast<double>(status.reached) / static_cast<double>(known)) : 0.0;
  // With no size known at all the bar counts the total as one byte.
  const std::int64_t total = known != 0 ? known : 1;
  const double fraction = 0.08 + 0.8 * std::min(1.0, static_cast<double>(status.reached) / static_cast<double>(total));
  using Phase = DownloadStatus::Phase;
  switch (status.phase) {
    case Phase::receiving:
      break;
    case Phase::resuming:
      return {"Resuming at " + megabytes(status.resume_at) + " MB", fraction, share};
    case Phase::quiet:
      return {"No data for " + seconds_text(status.quiet, Round::down) + " — reconnecting in " +
                  seconds_text(status.next_try, Round::up) + "…",
              fraction, share};
    case Phase::slow:
      return {"The host is sending very slowly…", fraction, share};
    case Phase::reconnecting:
      if (status.slow) return {"The host is sending very slowly — reconnecting…", fraction, share};
      if (status.quiet >= std::chrono::seconds(1)) {
        return {"No data for " + seconds_text(status.quiet, Round::down) + " — reconnecting…", fraction, share};
      }
      return {"Connection lost — reconnecting…", fraction, share};
  }
  return {"Downloading… " + megabytes(status.reached) + " / " + megabytes(total) + " MB", fraction, share};
}

DownloadProgress change_progress(std::int64_t received, std::int64_t to_fetch, std::int64_t stated) {
  if (to_fetch <= 0) return {"Nothing to download: every file needed is at hand.", 0.88, 1.0};
  const double share = std::min(1.0, static_cast<double>(received) / static_cast<double>(to_fetch));
  std::string text = "Downloading changes… " + megabytes(received) + " / " + megabytes(to_fetch) + " MB";
  if (stated != 0) text += " (of " + megabytes(stated) + " MB)";
  return {text, 0.08 + 0.8 * share, share};
}

}  // namespace qv
