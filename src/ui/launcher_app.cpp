#include "ui/launcher_app.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/form_values.h"
#include "ui/event_hook.h"
#include "ui/form_reporter.h"
#include "ui/initial_form_values.h"
#include "ui/message_box.h"
#include "ui/qt_text.h"
#include "ui/theme.h"

namespace qv {
namespace {

// How long the end of the launcher waits for a running task to notice the cancel flag.
constexpr auto TASK_END_WAIT = std::chrono::seconds(2);

}  // namespace

LauncherApp::LauncherApp(std::filesystem::path config_path, std::filesystem::path data_dir)
    : _ui_queue(std::make_unique<QObject>()),
      form(_ui_queue.get()),
      // 1, 3, 4: the configuration record, with what the install in Game says taken into it. A
      // damaged file never stops the start: it is set aside, and the player is told on the error
      // stream now and in a message box once the window shows.
      _state(std::move(config_path), std::move(data_dir), form),
      _reporter(std::make_unique<FormReporter>(*this)) {
  for (const auto& notice : _state.start_notices()) std::cerr << notice << '\n';
  // 2. No login state, no task, no backdrop yet: the members start that way.
  _create_window();              // 5
  _apply_window_icon();          // 6
  _apply_dark_theme();           // 7
  add_status_values(form);       // 8
  _adv_visible = false;          // 9
  _build_ui();                   // 10
  _update_client_hint();         // 11: ends with a play-state refresh of its own,
  _refresh_play_state();         //     and the play state once more.
  _schedule_connection_check();  // 12
}

LauncherApp::~LauncherApp() {
  _end_running_task();
  // The window goes first, while everything its handlers reach still exists.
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

  show_dialog = [this](DialogKind kind, const QString& title, const QString& text) {
    show_message_box(root.get(), kind, title, text);
  };
  choose_file = [this](const QString& title, const QString& folder, const QString& filters) {
    return QFileDialog::getOpenFileName(root.get(), title, folder, filters);
  };
  // Closing is never questioned; it only tells a running task to stop.
  EventHook::attach(root.get(), [this](QEvent& event) {
    if (event.type() == QEvent::Close) _state.cancel = true;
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
  _state.cancel = true;
  const auto deadline = std::chrono::steady_clock::now() + TASK_END_WAIT;
  while (_busy.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (_busy.load()) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(lingering_task_exit_status);
  }
  // The task has released the busy flag as its last step; its thread is at its very end.
  if (_task_thread.joinable()) _task_thread.join();
}

void LauncherApp::_show_start_notices() {
  if (_state.start_notices().empty()) return;
  std::string text;
  for (const auto& notice : _state.start_notices()) text += (text.empty() ? "" : "\n\n") + notice.message;
  show_dialog(DialogKind::warning, to_qstring(PRODUCT_NAME), to_qstring(text));
}

}  // namespace qv
