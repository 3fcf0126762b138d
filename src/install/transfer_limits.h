#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/cancel.h"

namespace qv {

// How long a download waits before it reconnects, and before it gives up; how large it may grow.
struct DownloadLimits {
  // No byte for this long: the connection counts as dead and is replaced.
  std::chrono::milliseconds stall{30000};
  // No progress across all attempts for this long: the download fails.
  std::chrono::milliseconds give_up{600000};
  // The pause before the first reconnection, doubled after each one without progress up to `longest_pause`.
  std::chrono::milliseconds first_pause{1000};
  std::chrono::milliseconds longest_pause{8000};
  // An open connection that brings nothing is reported at every whole multiple of this.
  std::chrono::milliseconds quiet_report_every{5000};
  // Fewer bytes than this a second, over each stretch of `stall`, and a request (of the whole archive,
  // or of an update by the build's file index) ends as too slow: a line that trickles is no better
  // than a quiet one.
  std::int64_t least_speed = 1024;
  // The build's size as the manifest states it; 0 when it states none. No answer may make the file
  // larger than this, nor than the whole size the answer itself gives.
  std::int64_t stated_size = 0;
  // The room the build takes once unpacked, when known: what it needs beside the archive (for an
  // update by the file index, beside the parts it fetches), told with theirs when the disk fills up.
  std::int64_t installed_size = 0;
};

// The pauses between the attempts of a request that is tried again after a failure: from
// `limits.first_pause`, doubled after each one up to `limits.longest_pause`, back to the first after
// progress; none once `limits.give_up` has passed without progress.
class RetryPacing {
 public:
  using Clock = std::chrono::steady_clock;

  RetryPacing(const DownloadLimits& limits, const CancelFlag* cancel)
      : limits_(limits), cancel_(cancel), pause_(limits.first_pause), last_progress_(Clock::now()) {}

  // The last attempt brought something new.
  void progressed() {
    last_progress_ = Clock::now();
    pause_ = limits_.first_pause;
  }
  // The pause before the next attempt, never past the give-up time; nothing once that has come.
  std::optional<Clock::duration> next_pause();
  // Waits `pause`, cut short by Cancelled when the window closes.
  void wait(Clock::duration pause) const;

 private:
  const DownloadLimits& limits_;
  const CancelFlag* cancel_;
  Clock::duration pause_;
  Clock::time_point last_progress_;
};

class CurlTransfer;

// How long `bytes` take at `limits.least_speed`.
std::chrono::steady_clock::duration time_at_least_speed(const DownloadLimits& limits, std::int64_t bytes);

// Ends `transfer` as a time-out when fewer than `limits.least_speed` bytes a second arrive over any
// stretch of `limits.stall`: of a slow line while bytes still come, of a quiet one once none do.
void require_least_speed(CurlTransfer& transfer, const DownloadLimits& limits);

// Bounds one request of an update that brings `bytes`: it ends as too slow as above, and as a
// time-out once the stall time and the bytes' time at that speed have passed.
void bound_in_time(CurlTransfer& transfer, const DownloadLimits& limits, std::int64_t bytes);

}  // namespace qv
