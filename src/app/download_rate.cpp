#include "app/download_rate.h"

#include <cmath>
#include <cstdio>

namespace qv {
namespace {

std::string formatted(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string duration_text(double seconds) {
  if (seconds < 90) return formatted("%.0f s", std::ceil(seconds));
  return formatted("%.0f min", std::ceil(seconds / 60));
}

}  // namespace

std::string rate_text(const DownloadReport& report, double seconds) {
  if (!report.flowing || seconds < 1.0 || report.received_this_run <= 0) return "";
  const double per_second = static_cast<double>(report.received_this_run) / seconds;
  std::string text = formatted("%.1f MB/s", per_second / 1048576.0);
  if (report.total > report.received) {
    text += "  " + duration_text(static_cast<double>(report.total - report.received) / per_second) + " left";
  }
  return text;
}

}  // namespace qv
