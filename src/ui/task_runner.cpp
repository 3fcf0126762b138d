// The task runner of LauncherApp: one background task at a time, its failures worded and shown,
// and everything a task shows posted to the UI thread.

#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/form_values.h"
#include "core/text.h"
#include "net/failure_wording.h"
#include "ui/launcher_app.h"
#include "ui/qt_text.h"

namespace qv {
namespace {

// Releases the busy flag on every way out of a task.
class BusyRelease {
 public:
  explicit BusyRelease(std::atomic<bool>& busy) : _busy(busy) {}
  ~BusyRelease() { _busy.store(false); }
  BusyRelease(const BusyRelease&) = delete;
  BusyRelease& operator=(const BusyRelease&) = delete;

 private:
  std::atomic<bool>& _busy;
};

}  // namespace

void LauncherApp::post(std::function<void()> work) {
  QMetaObject::invokeMethod(_ui_queue.get(), std::move(work), Qt::QueuedConnection);
}

// Texts can carry a server's words (an error page, a version): no control character reaches a label
// or a dialog, and no text runs on for pages.
void LauncherApp::post_dialog(DialogKind kind, std::string text) {
  post([this, kind, text = std::move(text)] {
    if (show_dialog) show_dialog(kind, to_qstring(PRODUCT_NAME), to_qstring(displayable_text(text, LineBreaks::keep)));
  });
}

void LauncherApp::set_status(std::string msg) {
  post([this, msg = std::move(msg)] { form.set_text(form_value::STATUS, displayable_text(msg, LineBreaks::keep)); });
}

void LauncherApp::set_progress(double fraction) {
  const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  post([this, clamped] { form.set_number(form_value::PROGRESS, clamped); });
}

void LauncherApp::set_progress_msg(std::string msg, double fraction) {
  set_status(std::move(msg));
  set_progress(fraction);
}

void LauncherApp::_bg(std::function<void()> fn) {
  bool idle = false;
  if (!_busy.compare_exchange_strong(idle, true)) {
    set_status("Please wait…");
    return;
  }
  // The previous task released the flag as its last step, so its thread is ending or has ended.
  if (_task_thread.joinable()) _task_thread.join();
  try {
    _task_thread = std::thread([this, fn = std::move(fn)] { _safe(fn); });
  } catch (const std::system_error& failure) {
    _busy.store(false);
    _report_failure(friendly_http_error(failure), FailureReport::status_line_and_dialog);
  }
}

void LauncherApp::_safe(const std::function<void()>& fn) {
  const BusyRelease release(_busy);
  try {
    fn();
  } catch (const std::exception& failure) {
    _report_failure(friendly_http_error(failure), FailureReport::status_line_and_dialog);
  } catch (...) {
    _report_failure("Unexpected failure.", FailureReport::status_line_and_dialog);
  }
}

void LauncherApp::_report_failure(const std::string& worded, FailureReport report) {
  set_status(worded);
  if (report == FailureReport::status_line_and_dialog) post_dialog(DialogKind::error, worded);
}

void LauncherApp::_run_here(const std::function<void()>& action, FailureReport report) {
  try {
    action();
  } catch (const std::exception& failure) {
    _report_failure(friendly_http_error(failure), report);
  }
}

}  // namespace qv
