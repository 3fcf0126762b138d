#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "core/cancel.h"

namespace qv {

// A limit on the bytes a second that several transfers share: a bucket that fills at the limit, up
// to a quarter second's worth, from which every piece received takes its bytes; while the bucket is
// in debt the taker waits. Over any stretch of time the bytes taken stay within the limit's share of
// it plus that quarter second and the last piece, however many transfers take at once.
class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;

  // 0: no limit. A change applies from `now`; the debt and credit built so far stay.
  void set_rate(std::int64_t bytes_per_second, Clock::time_point now);
  std::int64_t rate() const { return rate_; }

  // Takes `bytes` at `now` and returns how long the taker waits before it goes on.
  Clock::duration take(std::int64_t bytes, Clock::time_point now);

 private:
  void refill(Clock::time_point now);

  std::int64_t rate_ = 0;
  double level_ = 0;  // bytes that may still pass at once; below 0 a debt
  Clock::time_point last_{};
};

// The one limit of the process on what it downloads (the archive, the index, the ranges of an
// update, every other request's answer). 0: none, the default.
void set_download_speed_limit(std::int64_t bytes_per_second);
std::int64_t download_speed_limit();

// Takes `bytes` from the process's limit and waits while it is in debt, in short slices so that a
// set `cancel` ends the wait at once (Cancelled).
void wait_for_download_allowance(std::int64_t bytes, const CancelFlag* cancel);

}  // namespace qv
