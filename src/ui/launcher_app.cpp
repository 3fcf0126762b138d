#include "ui/launcher_app.h"

#include <QApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>

#include "app/form_values.h"
#include "core/text.h"
#include "net/failure_wording.h"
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

// What the status line says while the start-up's work on Game goes on, once it has lasted this long
// or a task waits for it.
constexpr std::string_view DISK_WORK_STATUS = "Checking the game folder…";
constexpr auto DISK_WORK_NOTICE_AFTER = std::chrono::milliseconds(500);

}  // namespace

LauncherApp::LauncherApp(std::filesystem::path config_path, std::filesystem::path data_dir,
                         std::function<void()> hold_disk_work)
    : _ui_queue(std::make_unique<QObject>()),
      form(_ui_queue.get()),
      // 1: the configuration record. A damaged file never stops the start: it is set aside, and the
      // player is told on the error stream now and in a message box once the window shows. Steps 3
      // and 4, the work on Game, wait until the window stands (_start_disk_work).
      _state(std::move(config_path), std::move(data_dir), form, APP_DIR, StartUpDiskWork::later),
      _reporter(std::make_unique<FormReporter>(*this)),
      _tasks(*_reporter, _state.cancel) {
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
  _tasks.set_running_observer([this](bool running) { post([this, running] { _show_task_running(running); }); });

  // 3 and 4, the work on Game, on a thread of its own while the window shows.
  _start_disk_work(std::move(hold_disk_work));
}

namespace {

// Posted work crosses from any thread to the UI thread through this queue, under this lock: Qt's
// queue only wakes the UI thread, with an event that carries nothing, and the lock is taken on both
// sides before anything the poster wrote is read. So the hand-over is one the thread sanitizer sees
// too, which Qt's own locking is not.
struct PostedWork {
  const LauncherApp* app;
  std::function<void()> work;
};

std::mutex& post_lock() {
  static std::mutex lock;
  return lock;
}

std::deque<PostedWork>& posted_work() {
  static std::deque<PostedWork> queue;
  return queue;
}

}  // namespace

LauncherApp::~LauncherApp() {
  _end_running_task();
  // The window goes first, while everything its handlers reach still exists.
  root.reset();
  // Work still posted goes with the wake-ups that `_ui_queue` drops as it goes.
  const std::lock_guard lock(post_lock());
  std::erase_if(posted_work(), [this](const PostedWork& posted) { return posted.app == this; });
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
  if (!_tasks.wait_until_idle(TASK_END_WAIT)) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(lingering_task_exit_status);
  }
}

// Putting right an interrupted install may remove a whole set-aside build, and the client search
// walks the game folder: neither holds up the window. The hints and the top bar start from the
// record as loaded and are refreshed when the work ends; a task that touches Game waits for it
// (_await_disk_work). The status line tells what is going on when it lasts.
void LauncherApp::_start_disk_work(std::function<void()> hold) {
  const std::string configured_client = form.text(form_value::CLIENT_EXE);
  _tasks.start_up([this, configured_client, hold = std::move(hold)] {
    if (hold) hold();
    const std::string found = _state.settle_game_folder();
    // "Browse…" may have chosen a client meanwhile; that choice stands.
    if (!found.empty() && form.text(form_value::CLIENT_EXE) == configured_client) {
      form.set_text(form_value::CLIENT_EXE, found);
    }
    post([this] {
      // The note goes when the work ends, unless a task has said something since.
      if (_status_before_disk_work && form.text(form_value::STATUS) == DISK_WORK_STATUS) {
        form.set_text(form_value::STATUS, *_status_before_disk_work);
      }
      _update_client_hint();  // ends with the play state
      // The version label reads Game; before the first check the top bar keeps its first texts.
      if (_top_bar_synced) _sync_top_bar();
    });
  });
  QTimer::singleShot(DISK_WORK_NOTICE_AFTER, root.get(), [this] {
    if (!_tasks.starting_up() || _tasks.busy()) return;
    _status_before_disk_work = form.text(form_value::STATUS);
    form.set_text(form_value::STATUS, std::string(DISK_WORK_STATUS));
  });
}

void LauncherApp::_await_disk_work() {
  _tasks.wait_for_start_up([this] { set_status(std::string(DISK_WORK_STATUS)); });
}

void LauncherApp::_show_start_notices() {
  if (_state.start_notices().empty()) return;
  std::string text;
  for (const auto& notice : _state.start_notices()) text += (text.empty() ? "" : "\n\n") + notice.message;
  show_dialog(DialogKind::warning, to_qstring(PRODUCT_NAME), to_qstring(text));
}

void LauncherApp::post(std::function<void()> work) {
  const std::lock_guard lock(post_lock());
  posted_work().push_back({this, std::move(work)});
  // One wake-up per work, in the order of the queue; it captures nothing, so the UI thread reads
  // nothing of the poster's before it takes the lock.
  QMetaObject::invokeMethod(
      _ui_queue.get(),
      [] {
        std::function<void()> next;
        {
          const std::lock_guard taken(post_lock());
          next = std::move(posted_work().front().work);
          posted_work().pop_front();
        }
        next();
      },
      Qt::QueuedConnection);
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

void LauncherApp::_report_failure(const std::string& worded, FailureReport report) {
  _state.remember_failure(worded);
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
