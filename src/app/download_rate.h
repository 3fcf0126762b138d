#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "app/reporter.h"

namespace qv {

// The speed and the time left of a download that brought `bytes` in the last `seconds`: "2.5 MB/s"
// and, when the total is known, "6 s left" (minutes past 90 s), joined by two spaces. "" for less
// than a second, no bytes, or a line that is not flowing.
std::string rate_text(const DownloadReport& report, std::int64_t bytes, double seconds);

// What a download brought over its last few seconds, from the bytes this run has received: bytes an
// earlier run left on disk never count, and a stall fades out of the speed as soon as bytes flow again.
class RateMeter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration WINDOW = std::chrono::seconds(5);

  // Notes `report`, arrived at `now`. A line that is not flowing empties the window; a count of this
  // run's bytes smaller than before starts a new download.
  void add(Clock::time_point now, const DownloadReport& report);
  void reset() { samples_.clear(); }
  // rate_text for `report` over the window.
  std::string text(const DownloadReport& report) const;

 private:
  std::deque<std::pair<Clock::time_point, std::int64_t>> samples_;
};

}  // namespace qv
