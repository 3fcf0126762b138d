// LauncherApp's adapters over the player's flows (src/app), and what the window works out for
// itself from their state: the play state, the hints and the top bar.

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/connection_check_flow.h"
#include "app/download_rate.h"
#include "app/form_values.h"
#include "app/play_flow.h"
#include "app/settings_form.h"
#include "app/sign_in_flow.h"
#include "app/verify_flow.h"
#include "ui/launcher_app.h"
#include "ui/qt_text.h"

namespace qv {

namespace fs = std::filesystem;

void LauncherApp::_sync_from_server_field() { sync_from_server_field(_state); }

void LauncherApp::save_current_config() { qv::save_current_config(_state, *_reporter); }

// A sign-in is followed by a quiet connection check, so the top bar shows what the services now say.
void LauncherApp::do_login() {
  sign_in(_state, *_reporter, SignInKind::login);
  check_connection(_state, *_reporter, CheckKind::quiet);
}

void LauncherApp::do_register() {
  sign_in(_state, *_reporter, SignInKind::registration);
  check_connection(_state, *_reporter, CheckKind::quiet);
}

bool LauncherApp::_logged_in() const { return _state.logged_in(); }

bool LauncherApp::_can_attempt_login() const { return _state.can_attempt_login(); }

fs::path LauncherApp::ensure_game_installed(Force force) {
  _await_disk_work();
  return qv::ensure_game_installed(_state, *_reporter, force);
}

void LauncherApp::repair_game_files() {
  _await_disk_work();
  qv::repair_game_files(_state, *_reporter);
}

void LauncherApp::launch(bool host_session) {
  _await_disk_work();
  // A sign-in on the way refreshes the top bar as Log in does, whether or not the game then starts:
  // the host may have been down when the window last checked.
  const bool signed_in_before = _state.logged_in();
  const auto refresh_after_sign_in = [&] {
    if (!signed_in_before && _state.logged_in()) check_connection(_state, *_reporter, CheckKind::quiet);
  };
  try {
    play(_state, *_reporter, host_session);
  } catch (...) {
    refresh_after_sign_in();
    throw;
  }
  refresh_after_sign_in();
}

void LauncherApp::_schedule_connection_check() {
  QTimer::singleShot(300, root.get(), [this] { refresh_status(); });
}

void LauncherApp::refresh_status() {
  _bg([this] { check_connection(_state, *_reporter); });
}

void LauncherApp::_show_task_running(bool running) {
  _cancel_btn->setVisible(running);
  if (running) return;
  _rate_line->clear();
  _rate.reset();
}

void LauncherApp::_show_download_rate(const DownloadReport& report) {
  _rate.add(RateMeter::Clock::now(), report);
  _rate_line->setText(to_qstring(_rate.text(report)));
}

void LauncherApp::_sync_top_bar() {
  const TopBar bar = top_bar(_state, form.text(form_value::AUTH_STATUS), form.text(form_value::PATCHES_STATUS));
  form.set_text(form_value::TOP_STATUS, bar.server);
  form.set_text(form_value::TOP_DOWNLOADS, bar.downloads);
  form.set_text(form_value::ENV_VERSION, bar.version);
  _top_bar_synced = true;
}

void LauncherApp::_refresh_play_state() {
  const PlayState state = current_play_state(_state);
  play_btn->setEnabled(state.enabled);
  host_btn->setEnabled(state.enabled);
  form.set_text(form_value::PLAY_HINT, state.hint);
}

void LauncherApp::_update_client_hint() {
  form.set_text(form_value::CLIENT_HINT, current_client_hint(_state));
  _refresh_play_state();
}

void LauncherApp::browse_client() {
  std::error_code error;
  const fs::path folder = fs::exists(_state.game_dir, error) ? _state.game_dir : _state.data_dir;
  const QString chosen =
      choose_file(QStringLiteral("Select ") + to_qstring(PRODUCT_NAME) + QStringLiteral(" game"),
                  path_to_qstring(folder), QStringLiteral("Game (*.exe *.cmd *.bat);;All files (*)"));
  if (chosen.isEmpty()) return;
  form.set_text(form_value::CLIENT_EXE, to_utf8(chosen));
  _update_client_hint();
  save_current_config();
}

}  // namespace qv
