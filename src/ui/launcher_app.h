#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/download_rate.h"
#include "app/install_flow.h"
#include "app/reporter.h"
#include "core/paths.h"
#include "ui/form_model.h"
#include "ui/task_runner.h"

class QBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpacerItem;

namespace qv {

class BackdropPainter;

// The window over the player's flows (src/app): the layout, theme, backdrop, the form model and
// its bindings, and the task runner. The flows run as background tasks; what they report becomes
// posts to the form (FormReporter).
//
// Threads: the UI thread runs the event loop and every handler, observer and timer; at most one
// background task runs at a time on a thread of its own (TaskRunner). A task reads and writes the field
// values of `form` directly; everything else it changes in the window it posts.
class LauncherApp {
 public:
  // How a dialog is shown. The default shows a modal message box on the window; tests put a
  // recorder here. Runs on the UI thread.
  using DialogSink = std::function<void(DialogKind kind, const QString& title, const QString& text)>;

  // Builds the window; the event loop has not started yet. `data_dir` is the folder where the
  // launcher keeps what it writes, holding the game install "Game" and the launch log (tests point
  // it at a temporary folder). The example settings and the branding come from APP_DIR.
  // `hold_disk_work`, when given, runs on the start-up's thread before its work on Game: tests hold
  // the work there to see what the window does meanwhile.
  explicit LauncherApp(std::filesystem::path config_path, std::filesystem::path data_dir = DATA_DIR,
                       std::function<void()> hold_disk_work = {});
  // Waits for a running task as the end of `run` does.
  ~LauncherApp();
  LauncherApp(const LauncherApp&) = delete;
  LauncherApp& operator=(const LauncherApp&) = delete;

  // Runs the event loop until the window is closed, then ends the running task (see
  // _end_running_task): returns promptly, or ends the process.
  void run();

  // The exit status of the process when a task does not stop after the window closed: 0, as for any
  // close of the window. Tests set another, so that ending there never counts as passing.
  int lingering_task_exit_status = 0;

  // The flows' shared state: configuration record, login state, last manifest, cancel flag.
  AppState& state() { return _state; }
  const AppState& state() const { return _state; }

  // The top-level window. Its widgets are the layout's own; they are found by their object and
  // accessible names, and the form model holds what they show.
  QWidget* window() const { return root.get(); }
  // Whether the panel layout has given the top bar and the panels their sizes (the first backdrop
  // paint); until then they follow the natural size of their content.
  bool panels_laid_out() const { return _panels_laid_out; }

  // --- Posting and the status line; any thread ---

  // Appends `work` to the UI thread's queue: it runs there, in posting order, without the caller
  // waiting. Work posted after the window is gone is dropped.
  void post(std::function<void()> work);
  // Posts a dialog titled PRODUCT_NAME with `text`, shown through `show_dialog`.
  void post_dialog(DialogKind kind, std::string text);
  // Posts a write of `status_var`.
  void set_status(std::string msg);
  // Posts a write of `progress_var`, clamped to 0.0 .. 1.0 (NaN counts as 0.0).
  void set_progress(double fraction);
  // set_status then set_progress: two posts in this order.
  void set_progress_msg(std::string msg, double fraction);

  // --- Task runner ---

  // Runs the user actions one at a time on background threads (`_bg`, UI thread only).
  TaskRunner& tasks() { return _tasks; }
  // True while a task runs (the busy flag); any thread.
  bool busy() const { return _tasks.busy(); }

  // --- The player's actions, run on the caller's thread (a task's, except where said) ---

  void save_current_config();
  void do_login();
  void do_register();
  std::filesystem::path ensure_game_installed(Force force = Force::no);
  // "Verify game files": checks every installed file and mends what is missing or damaged.
  void repair_game_files();
  void launch(bool host_session);
  // UI thread: hands the connection check to the task runner.
  void refresh_status();
  // UI thread: lets the player pick the game client by hand.
  void browse_client();

  // How "Browse…" asks for a file: title, initial folder and filters in; the chosen path out, empty
  // when cancelled. The default is the toolkit's file-open dialog; tests put an answer here.
  std::function<QString(const QString& title, const QString& folder, const QString& filters)> choose_file;

 private:
  // Declared first: the posting target must outlive everything that posts to it.
  std::unique_ptr<QObject> _ui_queue;

 public:
  FormModel form;

 private:
  AppState _state;
  std::unique_ptr<Reporter> _reporter;
  // After the reporter, which it reports through.
  TaskRunner _tasks;

 public:
  DialogSink show_dialog;

 private:
  // The flows' reports become posts to the form and calls of the refreshes below.
  friend class FormReporter;

  enum class FailureReport { status_line, status_line_and_dialog };

  // Construction steps, in order.
  void _create_window();
  void _apply_window_icon();
  void _apply_dark_theme();
  void _build_ui();
  void _schedule_connection_check();

  // Layout pieces.
  void _build_top_bar();
  void _build_left_panel();
  void _build_right_panel();
  void _build_footer();
  void _row(QWidget* parent, const QString& label, std::string_view var);
  void _follow_natural_size(QWidget* item);
  void _attach_observers();
  QLineEdit* _styled_entry(QWidget* parent, std::string_view textvariable, std::optional<QChar> show = std::nullopt,
                           int width = 28);
  QPushButton* _ghost_button(QWidget* parent, const QString& text, std::function<void()> command, bool primary = false);
  void _toggle_advanced();
  // The advanced settings' host key: the fingerprint given by the player, and the pinned one.
  void _host_key_row(QWidget* parent);
  void _show_pinned_key();

  // What the window works out for itself; UI thread. The play buttons and hints follow the login
  // state and the install; the top bar's summaries and version label follow the service status values.
  void _refresh_play_state();
  void _update_client_hint();
  void _sync_top_bar();

  // The flows' own steps, on the caller's thread.
  void _sync_from_server_field();
  bool _logged_in() const;
  bool _can_attempt_login() const;

  // Hands `fn` to the task runner (TaskRunner::_bg).
  void _bg(std::function<void()> fn) { _tasks._bg(std::move(fn)); }
  void _report_failure(const std::string& worded, FailureReport report);
  // Runs an action of the UI thread itself; a failure is worded and reported, never lost.
  void _run_here(const std::function<void()>& action, FailureReport report);
  // Tells a running task to stop and waits for it a short while; ends the process when it goes on.
  void _end_running_task();
  void _show_start_notices();
  // The start-up's work on Game (AppState::settle_game_folder) as the first background work, and
  // the wait for it of a task that touches Game.
  void _start_disk_work(std::function<void()> hold);
  void _await_disk_work();

  // UI thread. While a task runs, Cancel stands beside the progress bar; a download's speed and time
  // left stand below it while bytes flow.
  void _show_task_running(bool running);
  void _show_download_rate(const DownloadReport& report);

  // Draws the backdrop for a window of width × height and lays out the chrome (see BackdropPainter).
  void _paint_backdrop(int width, int height);

  std::unique_ptr<QWidget> root;

  // The window's items, made by _build_ui and owned by `root`. The canvas fills the window; the
  // top bar, the panels and the footer are its children, placed by absolute geometry.
  QWidget* canvas = nullptr;
  QFrame* _top_window = nullptr;
  QFrame* _left_window = nullptr;
  QFrame* _right_window = nullptr;
  QLabel* _footer_id = nullptr;
  QPushButton* play_btn = nullptr;
  QPushButton* host_btn = nullptr;
  QProgressBar* progress = nullptr;
  QPushButton* _cancel_btn = nullptr;
  QLabel* _rate_line = nullptr;
  // The running task's download speed; emptied when the task ends.
  RateMeter _rate;
  QPushButton* adv_toggle = nullptr;
  QFrame* adv_frame = nullptr;

  // Until the panel layout has given the top bar and the panels their sizes, they follow the
  // natural size of their content. The panel layout sets this on its first run.
  bool _panels_laid_out = false;
  // Pictures of the window icon, held as long as the window.
  QList<QImage> _brand_images;
  // Owned by the window; paints the backdrop and follows resizes.
  BackdropPainter* _backdrop = nullptr;

  // The status line's text when the note on the start-up's work replaced it; put back after.
  std::optional<std::string> _status_before_disk_work;
  // Whether the top bar has been worked out from the service status values at least once.
  bool _top_bar_synced = false;

  bool _adv_visible = false;
  QBoxLayout* _right_content = nullptr;
  QSpacerItem* _adv_gap = nullptr;
};

}  // namespace qv
