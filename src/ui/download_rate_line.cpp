#include "ui/download_rate_line.h"

#include <QLabel>

#include "ui/qt_text.h"

namespace qv {

void DownloadRateLine::show(const DownloadReport& report) {
  _meter.add(RateMeter::Clock::now(), report);
  _label->setText(to_qstring(_meter.text(report)));
}

void DownloadRateLine::clear() { _label->clear(); }

void DownloadRateLine::task_ended() {
  _label->clear();
  _meter.reset();
}

}  // namespace qv
