#include "ui/download_rate_line.h"

#include <QLabel>

#include "ui/qt_text.h"

namespace qv {

void DownloadRateLine::show(const DownloadReport& report) {
  meter_.add(RateMeter::Clock::now(), report);
  label_->setText(to_qstring(meter_.text(report)));
}

void DownloadRateLine::clear() { label_->clear(); }

void DownloadRateLine::task_ended() {
  label_->clear();
  meter_.reset();
}

}  // namespace qv
