#include "install/transfer_limits.h"

#include <algorithm>
#include <thread>

#include "net/curl_transfer.h"

namespace qv {

std::optional<RetryPacing::Clock::duration> RetryPacing::next_pause() {
  const auto waited = Clock::now() - last_progress_;
  if (waited >= limits_.give_up) return std::nullopt;
  const auto pause = std::min<Clock::duration>(pause_, limits_.give_up - waited);
  pause_ = std::min<Clock::duration>(pause_ * 2, limits_.longest_pause);
  return pause;
}

void RetryPacing::wait(Clock::duration pause) const {
  const auto until = Clock::now() + pause;
  while (Clock::now() < until) {
    throw_if_cancelled(cancel_);
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), until - Clock::now()));
  }
}

std::chrono::steady_clock::duration time_at_least_speed(const DownloadLimits& limits, std::int64_t bytes) {
  const double seconds =
      static_cast<double>(bytes) / static_cast<double>(std::max<std::int64_t>(1, limits.least_speed));
  // A month stands for longer: no clock's count overflows.
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::min(seconds, 86400.0 * 30)));
}

void require_least_speed(CurlTransfer& transfer, const DownloadLimits& limits) {
  const double stall_seconds = std::chrono::duration<double>(limits.stall).count();
  const auto least_bytes = static_cast<std::int64_t>(static_cast<double>(limits.least_speed) * stall_seconds);
  transfer.set_least_bytes(std::max<std::int64_t>(1, least_bytes), limits.stall);
}

void bound_in_time(CurlTransfer& transfer, const DownloadLimits& limits, std::int64_t bytes) {
  require_least_speed(transfer, limits);
  transfer.set_deadline(limits.stall + time_at_least_speed(limits, bytes));
}

}  // namespace qv
