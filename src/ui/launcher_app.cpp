#include "ui/launcher_app.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/form_values.h"
#include "core/text.h"
#include "net/failure_wording.h"
#include "ui/event_hook.h"
#include "ui/form_reporter.h"
#include "ui/initial_form_values.h"
#include "ui/qt_text.h"
#include "ui/theme.h"

namespace qv {
namespace {

// How long the end of the launcher waits for a running task to notice the cancel flag.
constexpr auto TASK_END_WAIT = std::chrono::seconds(2);

}  // namespace

LauncherApp::LauncherApp(std::filesystem::path config_path, std::filesystem::path data_dir, WindowHooks* hooks)
    : hooks_(hooks != nullptr ? *hooks : desktop_hooks()),
      form_(ui_queue_),
      // 1: the configuration record. A damaged file never stops the start: it is set aside, and the
      // player is told on the error stream now and in a message box once the window shows. Steps 3
      // and 4, the work on Game, wait until the window stands (start_up_).
      state_(std::move(config_path), std::move(data_dir), form_, APP_DIR, StartUpDiskWork::later),
      reporter_(std::make_unique<FormReporter>(*this)),
      tasks_(*reporter_, state_.cancel),
      start_up_(state_, form_, tasks_, ui_queue_, *reporter_),
      actions_(state_, *reporter_, start_up_) {
  for (const auto& notice : state_.start_notices()) std::cerr << notice << '\n';
  // 2. No login state, no task, no backdrop yet: the members start that way.
  _create_window();              // 5
  _apply_window_icon();          // 6
  _apply_dark_theme();           // 7
  add_status_values(form_);      // 8
  _adv_visible = false;          // 9
  _build_ui();                   // 10
  _update_client_hint();         // 11: ends with a play-state refresh of its own,
  _refresh_play_state();         //     and the play state once more.
  _schedule_connection_check();  // 12
  tasks_.set_running_observer([this](bool running) {
    ui_queue_.post([this, running] {
      _show_task_running(running);
      if (!running) _after_task();
    });
  });

  // 3 and 4, the work on Game, on a thread of its own while the window shows. Neither the removal
  // of a set-aside build nor the client search holds up the window; a task that touches Game waits
  // for them. The version label reads Game; before the first check the top bar keeps its first texts.
  start_up_.start(
      root.get(), [this] { hooks_.before_disk_work(); },
      [this] {
        _update_client_hint();  // ends with the play state
        if (top_bar_synced_) _sync_top_bar();
      });
}

LauncherApp::~LauncherApp() {
  _end_running_task();
  // The window goes first, while everything its handlers reach still exists; work still posted
  // goes with the queue.
  root.reset();
}

void LauncherApp::_create_window() {
  root = std::make_unique<QWidget>();
  root->setWindowTitle(to_qstring(PRODUCT_NAME) + QStringLiteral(" — Launcher"));
  root->resize(1100, 720);
  root->setMinimumSize(960, 640);
  root->setAutoFillBackground(true);
  QPalette palette = root->palette();
  palette.setColor(QPalette::Window, ui_colour("bg"));
  root->setPalette(palette);
  // The default font of every widget made from here on that names none of its own.
  QApplication::setFont(ui_font(10));

  // Closing is never questioned; it only tells a running task to stop.
  EventHook::attach(root.get(), [this](QEvent& event) {
    if (event.type() == QEvent::Close) state_.cancel = true;
  });
}

void LauncherApp::run() {
  root->show();
  QTimer::singleShot(0, root.get(), [this] { _show_start_notices(); });
  QApplication::exec();
  _end_running_task();
}

// A task that still runs when the window has closed is told to stop (the cancel flag) and given a
// short while to notice. One that does not end by then, such as a request waiting out a silent
// server, is not waited for: the process ends right here, because destroying the launcher under a
// running task would crash it. Called at the end of `run` and by the destructor.
void LauncherApp::_end_running_task() {
  state_.cancel = true;
  if (!tasks_.wait_until_idle(TASK_END_WAIT)) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(hooks_.lingering_task_exit_status());
  }
}

void LauncherApp::_show_start_notices() {
  if (state_.start_notices().empty()) return;
  std::string text;
  for (const auto& notice : state_.start_notices()) text += (text.empty() ? "" : "\n\n") + notice.message;
  hooks_.show_dialog(root.get(), DialogKind::warning, to_qstring(PRODUCT_NAME), to_qstring(text));
}

// Texts can carry a server's words (an error page, a version): no control character reaches a label
// or a dialog, and no text runs on past the bound the support report keeps too.
void LauncherApp::post_dialog(DialogKind kind, std::string text) {
  ui_queue_.post([this, kind, text = std::move(text)] {
    hooks_.show_dialog(root.get(), kind, to_qstring(PRODUCT_NAME), to_qstring(displayable_long_text(text)));
  });
}

void LauncherApp::set_status(std::string msg) {
  ui_queue_.post([this, msg = std::move(msg)] { form_.set_text(form_value::STATUS, displayable_long_text(msg)); });
}

void LauncherApp::set_progress(double fraction) {
  const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  ui_queue_.post([this, clamped] { form_.set_number(form_value::PROGRESS, clamped); });
}

void LauncherApp::set_progress_msg(std::string msg, double fraction) {
  set_status(std::move(msg));
  set_progress(fraction);
}

void LauncherApp::_report_failure(const std::string& worded, FailureReport report) {
  state_.remember_failure(worded);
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
