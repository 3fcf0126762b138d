#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/reporter.h"
#include "core/paths.h"
#include "ui/download_rate_line.h"
#include "ui/form_model.h"
#include "ui/player_actions.h"
#include "ui/start_up_work.h"
#include "ui/task_runner.h"
#include "ui/ui_queue.h"
#include "ui/window_hooks.h"

class QBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpacerItem;

namespace qv {

class BackdropPainter;
class ElidedLabel;

// The window over the player's flows (src/app): its construction, layout, theme and backdrop, the
// form model and its bindings, and what the window works out for itself (the play state, the hints,
// the top bar). The rest is in parts of its own that it owns: the UI thread's queue (UiQueue), the
// task runner (TaskRunner), the start-up's work on Game (StartUpWork), the player's actions
// (PlayerActions) and the download's speed line (DownloadRateLine). What the flows report becomes
// posts to the form (FormReporter).
//
// Threads: the UI thread runs the event loop and every handler, observer and timer; at most one
// background task runs at a time on a thread of its own (TaskRunner). A task reads and writes the
// field values of the form directly; everything else it changes in the window it posts.
class LauncherApp {
 public:
  // Builds the window; the event loop has not started yet. `data_dir` is the folder where the
  // launcher keeps what it writes, holding the game install "Game" and the launch log (tests point
  // it at a temporary folder). The example settings and the branding come from APP_DIR. `hooks`,
  // which outlive the launcher, show its dialogs and ask for files (WindowHooks); none means the
  // desktop's.
  explicit LauncherApp(std::filesystem::path config_path, std::filesystem::path data_dir = DATA_DIR,
                       WindowHooks* hooks = nullptr);
  // Waits for a running task as the end of `run` does.
  ~LauncherApp();
  LauncherApp(const LauncherApp&) = delete;
  LauncherApp& operator=(const LauncherApp&) = delete;

  // Runs the event loop until the window is closed, then ends the running task (see
  // _end_running_task): returns promptly, or ends the process.
  void run();

  // The flows' shared state: configuration record, login state, last manifest, cancel flag.
  AppState& state() { return state_; }
  const AppState& state() const { return state_; }
  // The values the window's fields and labels show; any thread (FormModel).
  FormModel& form() { return form_; }
  const FormModel& form() const { return form_; }

  // The top-level window. Its widgets are the layout's own; they are found by their object and
  // accessible names, and the form model holds what they show.
  QWidget* window() const { return root.get(); }
  // Whether the panel layout has given the top bar and the panels their sizes (the first backdrop
  // paint); until then they follow the natural size of their content.
  bool panels_laid_out() const { return panels_laid_out_; }

  // --- The status line and dialogs; any thread, each a post to the UI thread ---

  // Posts a dialog titled PRODUCT_NAME with `text`, shown through the hooks.
  void post_dialog(DialogKind kind, std::string text);
  // Posts a write of `status_var`.
  void set_status(std::string msg);
  // Posts a write of `progress_var`, clamped to 0.0 .. 1.0 (NaN counts as 0.0).
  void set_progress(double fraction);
  // set_status then set_progress: two posts in this order.
  void set_progress_msg(std::string msg, double fraction);

  // --- Tasks and actions ---

  // Runs the user actions one at a time on background threads (UI thread only).
  TaskRunner& tasks() { return tasks_; }
  // True while a task runs (the busy flag); any thread.
  bool busy() const { return tasks_.busy(); }
  // The player's actions, run on the caller's thread (a task's).
  PlayerActions& actions() { return actions_; }
  // UI thread: hands the connection check to the task runner.
  void refresh_status();
  // UI thread: lets the player pick the game client by hand.
  void browse_client();
  // UI thread: puts the invite link in `text` to the player (its host and key) and, on a yes, makes
  // them the server address and the key the host must sign with (launcher_invite.cpp). A link that
  // is not of its form is refused with a sentence; refused or declined, the server field gets back
  // what it held and nothing is written. Returns whether the link was taken.
  bool take_invite_link(const std::string& text);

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
  // One row of the advanced settings, a caption and its entry; returns the entry. _add_field puts a
  // caption and entry (another, or the first) at the end of a row.
  QLineEdit* _row(QWidget* parent, const QString& label, std::string_view var);
  QLineEdit* _add_field(QWidget* row, const QString& label, std::string_view var);
  void _follow_natural_size(QWidget* item);
  void _attach_observers();
  QLineEdit* _styled_entry(QWidget* parent, std::string_view textvariable, std::optional<QChar> show = std::nullopt,
                           int width = 28);
  QPushButton* _ghost_button(QWidget* parent, const QString& text, std::function<void()> command, bool primary = false);
  void _toggle_advanced();
  // The advanced settings' host key: the fingerprint given by the player, and the pinned one.
  void _host_key_row(QWidget* parent);
  void _show_pinned_key();
  // The advanced settings' download speed limit (beside the game port in `row`), launch options and
  // proxy; the button that moves the game's files, where the player picks the folder and a task
  // moves them; and the button that saves a report for the host: the player picks the file, a task
  // writes it (launcher_advanced.cpp).
  void _speed_limit_field(QWidget* row);
  void _launch_options_row(QWidget* parent);
  void _proxy_row(QWidget* parent);
  QPushButton* _move_game_button(QWidget* parent);
  void _move_game();
  QPushButton* _report_button(QWidget* parent);
  void _save_report();

  // What the window works out for itself; UI thread. The play buttons and hints follow the login
  // state and the install; the top bar's summaries and version label follow the service status values.
  void _refresh_play_state();
  void _update_client_hint();
  void _sync_top_bar();

  // UI thread: hands `fn` to the task runner (TaskRunner::start_task), which runs it through `_safe`.
  // A fetch ahead of the coming build gives way: it is cancelled, and `fn` starts once it has ended.
  void _bg(std::function<void()> fn);
  // UI thread, once a task has ended: starts the task that waited for a fetch ahead to give way,
  // else, while the window is idle and no game the launcher started runs, a fetch ahead of the
  // coming build the last manifest announces, once per build, or the removal of what was fetched for
  // one that the host has withdrawn since (launcher_predownload.cpp).
  void _after_task();
  void _maybe_predownload();
  void _report_failure(const std::string& worded, FailureReport report);
  // Runs an action of the UI thread itself; a failure is worded and reported, never lost.
  void _run_here(const std::function<void()>& action, FailureReport report);
  // Tells a running task to stop and waits for it a short while; ends the process when it goes on.
  void _end_running_task();
  void _show_start_notices();
  // UI thread: an invite link in the server field is put to the player before anything uses the
  // field; false when it was refused or declined.
  bool _take_link_in_server_field();

  // UI thread. While a task runs, Cancel stands beside the progress bar.
  void _show_task_running(bool running);

  // Draws the backdrop for a window of width × height and lays out the chrome (see BackdropPainter).
  void _paint_backdrop(int width, int height);

  WindowHooks& hooks_;
  // Before everything that posts to it, which must go first.
  UiQueue ui_queue_;
  FormModel form_;
  AppState state_;
  std::unique_ptr<Reporter> reporter_;
  // After the reporter, which it reports through.
  TaskRunner tasks_;
  StartUpWork start_up_;
  PlayerActions actions_;

  std::unique_ptr<QWidget> root;

  // The window's items, made by _build_ui and owned by `root`. The canvas fills the window; the
  // top bar, the panels and the footer are its children, placed by absolute geometry.
  QWidget* canvas = nullptr;
  QFrame* _top_window = nullptr;
  // The top bar's word on the host's signatures ("Builds · unsigned"), hidden while unknown.
  ElidedLabel* top_signing_ = nullptr;
  QFrame* _left_window = nullptr;
  QFrame* _right_window = nullptr;
  QLabel* _footer_id = nullptr;
  QPushButton* play_btn = nullptr;
  QPushButton* host_btn = nullptr;
  QProgressBar* progress = nullptr;
  QPushButton* cancel_btn_ = nullptr;
  // The running task's download speed below the progress bar.
  std::unique_ptr<DownloadRateLine> rate_line_;
  QPushButton* adv_toggle = nullptr;
  // Beside the toggle while the advanced settings show.
  QPushButton* verify_btn_ = nullptr;
  QFrame* adv_frame = nullptr;

  // Until the panel layout has given the top bar and the panels their sizes, they follow the
  // natural size of their content. The panel layout sets this on its first run.
  bool panels_laid_out_ = false;
  // Pictures of the window icon, held as long as the window.
  QList<QImage> _brand_images;
  // Owned by the window; paints the backdrop and follows resizes.
  BackdropPainter* backdrop_ = nullptr;

  // Whether the top bar has been worked out from the service status values at least once.
  bool top_bar_synced_ = false;

  // The fetch ahead of the coming build (UI thread only): whether the running task is one, the
  // player's task waiting for it to give way, the coming build's sha256 last tried ("" none; nothing
  // before the first look), and whether a look waits for a running game to end.
  bool predownload_running_ = false;
  std::function<void()> waiting_task_;
  std::optional<std::string> predownload_tried_;
  bool predownload_look_pending_ = false;

  // The server field's last text that was no invite link, which a link refused or declined gives
  // back; and whether a link is being put to the player.
  std::string server_before_link_;
  bool taking_link_ = false;

  bool _adv_visible = false;
  QBoxLayout* right_content_ = nullptr;
  QSpacerItem* adv_gap_ = nullptr;
};

}  // namespace qv
