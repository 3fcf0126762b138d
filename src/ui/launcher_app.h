#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/cancel.h"
#include "core/config.h"
#include "core/json_text.h"
#include "core/paths.h"
#include "net/sign_in.h"
#include "ui/form_model.h"

class QFrame;
class QLabel;
namespace qv {
class BackdropPainter;
}
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QBoxLayout;

namespace qv {

enum class DialogKind { error, information, warning };

// The application: the window, the configuration record, the form model, the task runner and the
// user actions. Everything else is plain functions that it calls.
//
// Threads: the UI thread runs the event loop and every handler, observer and timer; at most one
// background task runs at a time on a thread of its own (`_bg`). A task reads and writes the field
// values of `form` directly and the configuration record through the config accessors; everything
// else it changes in the window it posts (`post`, `set_status`, `post_dialog`, ...).
class LauncherApp {
 public:
  // How a dialog is shown. The default shows a modal message box on the window; tests put a
  // recorder here. Runs on the UI thread.
  using DialogSink = std::function<void(DialogKind kind, const QString& title, const QString& text)>;

  enum class Force { no, yes };

  // Builds the window; the event loop has not started yet. `data_dir` is the folder where the
  // launcher keeps what it writes, holding the game install "Game" and the launch log (tests point
  // it at a temporary folder). The example settings and the branding come from APP_DIR.
  explicit LauncherApp(std::filesystem::path config_path, std::filesystem::path data_dir = DATA_DIR);
  // Waits for a running task as the end of `run` does.
  ~LauncherApp();
  LauncherApp(const LauncherApp&) = delete;
  LauncherApp& operator=(const LauncherApp&) = delete;

  // Runs the event loop until the window is closed, then ends the running task (see
  // _end_running_task): returns promptly, or ends the process.
  void run();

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

  // --- Task runner; UI thread ---

  // Runs `fn` on a background thread of its own, or, when a task is already running, posts
  // "Please wait…" and drops it. A failure of `fn` is worded for the player and shown in the status
  // line and in an error dialog.
  void _bg(std::function<void()> fn);
  // True while a task runs (the busy flag).
  bool busy() const { return _busy.load(); }
  // Set when the window closes; long operations check it (throw_if_cancelled) and stop.
  const CancelFlag& cancel_flag() const { return _cancel; }

  // --- Configuration record; any thread, each call atomic ---

  // The value at `key`, or null when the record lacks it.
  Json config_value(std::string_view key) const;
  void set_config_value(std::string_view key, Json value);
  // A copy of the whole record.
  Json config_snapshot() const;

  // --- Settings form; the caller's thread ---

  // Derives the endpoints from the server field: with a non-blank address, the three URL fields
  // take the derived URLs and the server field its host. Throws Failure for a game port that is
  // not a whole number, before anything changes.
  void _sync_from_server_field();
  // Re-derives, copies the form into the configuration record and writes the configuration file,
  // then posts "Settings saved.". Saves from the two threads do not interleave. Throws Failure for a
  // bad game port (nothing changed) or when the file cannot be written.
  void save_current_config();

  // --- User actions ---

  // UI thread: hands the connection check to the task runner.
  void refresh_status();
  // Task thread: sign-in and registration. On success the login state is set, the login label and
  // the play state follow, and the settings are saved; the password never leaves the form.
  void do_login();
  void do_register();
  // Any thread: somebody is signed in / the fields hold what a sign-in needs.
  bool _logged_in() const;
  bool _can_attempt_login() const;
  // Any thread: a copy of the login state (empty members until a sign-in succeeds).
  LoginState login_state() const;

  // Task thread: the host's published manifest, kept as the last remote manifest. Throws Failure
  // with the player's wording when it cannot be had or nothing is published.
  Json fetch_manifest();
  // Any thread: the last manifest obtained, absent until one has been.
  std::optional<Json> remote_manifest() const;
  // Task thread: installs or updates the published build; returns the game client's path.
  std::filesystem::path ensure_game_installed(Force force = Force::no);
  // Task thread: the play action, joining a host or hosting alone.
  void launch(bool host_session);

  // UI thread: the play buttons and hints follow the login state and the install.
  void _refresh_play_state();
  void _update_client_hint();
  // UI thread: the top bar's summaries and version label from the service status values.
  void _sync_top_bar();
  // UI thread: lets the player pick the game client by hand.
  void browse_client();

  // How "Browse…" asks for a file: title, initial folder and filters in; the chosen path out, empty
  // when cancelled. The default is the toolkit's file-open dialog; tests put an answer here.
  std::function<QString(const QString& title, const QString& folder, const QString& filters)> choose_file;

  // --- Layout; UI thread ---

  void _toggle_advanced();

  const std::filesystem::path config_path;

 private:
  // Declared first: the posting target must outlive everything that posts to it.
  std::unique_ptr<QObject> _ui_queue;

 public:
  FormModel form;
  DialogSink show_dialog;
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
  QPushButton* adv_toggle = nullptr;
  QFrame* adv_frame = nullptr;

  // Until the panel layout has given the top bar and the panels their sizes, they follow the
  // natural size of their content. The panel layout sets this on its first run.
  bool _panels_laid_out = false;
  // Pictures of the window icon, held as long as the window.
  QList<QImage> _brand_images;
  // Owned by the window; paints the backdrop and follows resizes.
  BackdropPainter* _backdrop = nullptr;

 private:
  enum class FailureReport { status_line, status_line_and_dialog };

  // Construction steps, in order.
  void _create_window();
  void _apply_dark_theme();
  void _build_ui();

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

  // Task runner.
  void _safe(const std::function<void()>& fn);
  void _report_failure(const std::string& worded, FailureReport report);
  // Runs an action of the UI thread itself; a failure is worded and reported, never lost.
  void _run_here(const std::function<void()>& action, FailureReport report);
  // Tells a running task to stop and waits for it a short while; ends the process when it goes on.
  void _end_running_task();
  void _show_start_notices();

  // Seams for later work, called in their place; each does nothing yet.
  void _take_installed_version();
  void _find_client();
  void _apply_window_icon();
  void _schedule_connection_check();

  // The player's flows.
  void _sign_in(SignInKind kind);
  // The connection check's work: three probes, one after the other, each failing on its own.
  void _check_connection();
  void _set_remote_manifest(Json manifest);
  // The client_exe value names something on disk.
  bool _client_present() const;
  // Draws the backdrop for a window of width × height and lays out the chrome (see BackdropPainter).
  void _paint_backdrop(int width, int height);

  std::filesystem::path _data_dir;
  std::filesystem::path _game_dir;
  std::vector<ConfigNotice> _start_notices;

  mutable std::mutex _config_mutex;
  Json _config;
  std::mutex _save_mutex;

  mutable std::mutex _login_mutex;
  LoginState _login;
  mutable std::mutex _manifest_mutex;
  std::optional<Json> _remote_manifest;

  std::atomic<bool> _busy{false};
  CancelFlag _cancel{false};
  std::thread _task_thread;

  bool _adv_visible = false;
  QBoxLayout* _right_content = nullptr;
  QSpacerItem* _adv_gap = nullptr;
};

}  // namespace qv
