// The shared download limit, on a clock of the test's own: transfers that take pieces and wait as
// the bucket tells them, and the bytes that pass in every 10 s window.

#include "net/speed_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <queue>
#include <vector>

namespace qv {
namespace {

using Clock = TokenBucket::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::int64_t MB = 1024 * 1024;

struct RateChange {
  seconds at;
  std::int64_t rate;
};

// Runs `transfers` transfers of pieces of `piece` bytes for `length`, each taking its next piece as
// soon as its wait ends, and returns the bytes taken in each whole second.
std::vector<std::int64_t> bytes_each_second(int transfers, std::int64_t piece, seconds length,
                                            std::vector<RateChange> changes) {
  const Clock::time_point start{};
  TokenBucket bucket;
  std::vector<std::int64_t> per_second(static_cast<std::size_t>(length.count()), 0);
  using Due = std::pair<Clock::time_point, int>;
  std::priority_queue<Due, std::vector<Due>, std::greater<>> next;
  for (int i = 0; i < transfers; ++i) next.push({start + milliseconds(i), i});
  std::size_t change = 0;
  while (!next.empty()) {
    const auto [now, transfer] = next.top();
    next.pop();
    if (now >= start + length) continue;
    while (change < changes.size() && start + changes[change].at <= now) {
      bucket.set_rate(changes[change].rate, start + changes[change].at);
      ++change;
    }
    const auto wait = bucket.take(piece, now);
    per_second[static_cast<std::size_t>(std::chrono::duration_cast<seconds>(now - start).count())] += piece;
    // A piece arrives no sooner than a millisecond after the last: the line's own speed.
    next.push({now + std::max<Clock::duration>(wait, milliseconds(1)), transfer});
  }
  return per_second;
}

std::int64_t window(const std::vector<std::int64_t>& per_second, int first, int seconds_long = 10) {
  std::int64_t sum = 0;
  for (int s = first; s < first + seconds_long; ++s) sum += per_second[static_cast<std::size_t>(s)];
  return sum;
}

TEST(SpeedLimit, EveryTenSecondWindowHoldsTheLimitForOneOrManyTransfers) {
  struct Case {
    const char* name;
    int transfers;
    std::int64_t piece;
  };
  const Case cases[] = {{"one transfer, small pieces", 1, 16 * 1024},
                        {"one transfer, large pieces", 1, 512 * 1024},
                        {"four transfers at once", 4, 64 * 1024}};
  for (const auto& [name, transfers, piece] : cases) {
    SCOPED_TRACE(name);
    const auto per_second = bytes_each_second(transfers, piece, seconds(40), {{seconds(0), 5 * MB}});
    for (int first = 0; first + 10 <= 40; ++first) {
      const std::int64_t bytes = window(per_second, first);
      EXPECT_GE(bytes, 50 * MB * 9 / 10) << "window from " << first << " s";
      EXPECT_LE(bytes, 50 * MB * 11 / 10) << "window from " << first << " s";
    }
  }
}

TEST(SpeedLimit, AChangedLimitAppliesFromThatMomentAndNoneLetsEverythingPass) {
  const auto per_second =
      bytes_each_second(2, 64 * 1024, seconds(60), {{seconds(0), 10 * MB}, {seconds(20), 2 * MB}, {seconds(40), 0}});
  const std::int64_t fast = window(per_second, 5);
  const std::int64_t slow = window(per_second, 25);
  EXPECT_GE(fast, 100 * MB * 9 / 10);
  EXPECT_LE(fast, 100 * MB * 11 / 10);
  EXPECT_GE(slow, 20 * MB * 9 / 10);
  EXPECT_LE(slow, 20 * MB * 11 / 10);
  // Without a limit the pieces come at the line's own pace: two transfers, one piece a millisecond each.
  EXPECT_EQ(window(per_second, 45), 2 * 10'000 * 64 * 1024);
}

}  // namespace
}  // namespace qv
