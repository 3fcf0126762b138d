#include "net/speed_limit.h"

#include <algorithm>
#include <thread>

#include "core/errors.h"

namespace qv {
namespace {

// The most the bucket holds, in seconds at the limit: what may pass at once after a pause.
constexpr double BURST_SECONDS = 0.25;

std::mutex limit_mutex;
TokenBucket process_limit;

}  // namespace

void TokenBucket::refill(Clock::time_point now) {
  if (now > last_ && rate_ > 0) {
    const double elapsed = std::chrono::duration<double>(now - last_).count();
    level_ = std::min(level_ + elapsed * static_cast<double>(rate_), BURST_SECONDS * static_cast<double>(rate_));
  }
  last_ = std::max(last_, now);
}

void TokenBucket::set_rate(std::int64_t bytes_per_second, Clock::time_point now) {
  refill(now);
  rate_ = std::max<std::int64_t>(bytes_per_second, 0);
  if (rate_ == 0) level_ = 0;
}

TokenBucket::Clock::duration TokenBucket::take(std::int64_t bytes, Clock::time_point now) {
  if (rate_ == 0) return Clock::duration::zero();
  refill(now);
  level_ -= static_cast<double>(bytes);
  if (level_ >= 0) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(-level_ / static_cast<double>(rate_)));
}

void set_download_speed_limit(std::int64_t bytes_per_second) {
  const std::lock_guard lock(limit_mutex);
  process_limit.set_rate(bytes_per_second, TokenBucket::Clock::now());
}

std::int64_t download_speed_limit() {
  const std::lock_guard lock(limit_mutex);
  return process_limit.rate();
}

void wait_for_download_allowance(std::int64_t bytes, const CancelFlag* cancel) {
  TokenBucket::Clock::duration wait;
  {
    const std::lock_guard lock(limit_mutex);
    wait = process_limit.take(bytes, TokenBucket::Clock::now());
  }
  const auto until = TokenBucket::Clock::now() + wait;
  constexpr auto SLICE = std::chrono::milliseconds(50);
  while (TokenBucket::Clock::now() < until) {
    if (cancel != nullptr && cancel->load()) throw Cancelled();
    std::this_thread::sleep_for(std::min<TokenBucket::Clock::duration>(SLICE, until - TokenBucket::Clock::now()));
  }
}

}  // namespace qv
