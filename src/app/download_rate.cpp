#include "app/download_rate.h"

#include <charconv>
#include <cmath>

namespace qv {
namespace {

// `value` with `decimals` digits after a point, whatever LC_NUMERIC says: the window shows the speed
// beside megabytes written with a point. Room for the largest double written out in full.
std::string fixed(double value, int decimals) {
  char text[400];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(text, end) : std::string("?");
}

std::string duration_text(double seconds) {
  if (seconds < 90) return fixed(std::ceil(seconds), 0) + " s";
  return fixed(std::ceil(seconds / 60), 0) + " min";
}

}  // namespace

std::string rate_text(const DownloadReport& report, std::int64_t bytes, double seconds) {
  if (!report.flowing || seconds < 1.0 || bytes <= 0) return "";
  const double per_second = static_cast<double>(bytes) / seconds;
  std::string text = fixed(per_second / 1048576.0, 1) + " MB/s";
  if (report.total > report.received) {
    text += "  " + duration_text(static_cast<double>(report.total - report.received) / per_second) + " left";
  }
  return text;
}

void RateMeter::add(Clock::time_point now, const DownloadReport& report) {
  if (!report.flowing || (!samples_.empty() && report.received_this_run < samples_.back().second)) samples_.clear();
  if (!report.flowing) return;
  samples_.emplace_back(now, report.received_this_run);
  // The oldest sample kept is the last one at least WINDOW old, so the window spans WINDOW once it can.
  while (samples_.size() > 2 && now - samples_[1].first >= WINDOW) samples_.pop_front();
}

std::string RateMeter::text(const DownloadReport& report) const {
  if (samples_.size() < 2) return "";
  const auto& [first_time, first_bytes] = samples_.front();
  const auto& [last_time, last_bytes] = samples_.back();
  return rate_text(report, last_bytes - first_bytes, std::chrono::duration<double>(last_time - first_time).count());
}

}  // namespace qv
