#pragma once

#include "app/download_rate.h"
#include "app/reporter.h"

class QLabel;

namespace qv {

// The line below the progress bar that shows a download's speed and time left while bytes flow
// (RateMeter over the download's reports). UI thread only.
class DownloadRateLine {
 public:
  // `label` belongs to the window and outlives this line.
  explicit DownloadRateLine(QLabel* label) : label_(label) {}

  // Notes `report` as arrived now and shows the speed over the last seconds.
  void show(const DownloadReport& report);
  // Another status has ended the download's line: the speed goes, the meter stays.
  void clear();
  // The task has ended: the speed goes and the meter starts afresh.
  void task_ended();

 private:
  QLabel* label_;
  RateMeter meter_;
};

}  // namespace qv
