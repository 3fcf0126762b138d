// What LauncherApp works out for itself from the flows' state: the play state, the hints and the top
// bar; and the two actions of the UI thread itself, the connection check's start and "Browse…".

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/connection_check_flow.h"
#include "app/form_values.h"
#include "app/play_flow.h"
#include "core/text.h"
#include "ui/elided_label.h"
#include "ui/launcher_app.h"
#include "ui/qt_text.h"

namespace qv {

namespace fs = std::filesystem;

void LauncherApp::_schedule_connection_check() {
  // With root as the timer's context, the callback is dropped if the window is destroyed before
  // the 300 ms are up.
  QTimer::singleShot(300, root.get(), [this] { refresh_status(); });
}

void LauncherApp::refresh_status() {
  _bg([this] { check_connection(state_, *reporter_); });
}

void LauncherApp::_show_task_running(bool running) {
  cancel_btn_->setVisible(running);
  if (!running) rate_line_->task_ended();
}

void LauncherApp::_sync_top_bar() {
  const TopBar bar = top_bar(state_, form_.text(form_value::AUTH_STATUS), form_.text(form_value::PATCHES_STATUS));
  form_.set_text(form_value::TOP_STATUS, bar.server);
  form_.set_text(form_value::TOP_DOWNLOADS, bar.downloads);
  form_.set_text(form_value::ENV_VERSION, bar.version);
  top_bar_synced_ = true;
  // A check or an install may have pinned a key or moved to another: the settings follow it.
  if (_adv_visible) _show_pinned_key();
  if (top_signing_ == nullptr) return;
  top_signing_->set_whole_text(to_qstring(bar.signing));
  top_signing_->setVisible(!bar.signing.empty());
  const BuildSigning signing = state_.build_signing();
  top_signing_->set_detail(
      signing.state == BuildSigning::State::unsigned_host
          ? QStringLiteral("This host does not sign its builds: nothing shows that a download comes from the host.")
      : signing.state == BuildSigning::State::signed_host
          ? QStringLiteral("The host signs its builds; key ") + to_qstring(signing.fingerprint)
      : signing.state == BuildSigning::State::refused ? to_qstring(displayable_text(signing.refusal))
                                                      : QString());
}

void LauncherApp::_refresh_play_state() {
  const PlayState state = current_play_state(state_);
  play_btn->setEnabled(state.enabled);
  host_btn->setEnabled(state.enabled);
  form_.set_text(form_value::PLAY_HINT, state.hint);
}

void LauncherApp::_update_client_hint() {
  form_.set_text(form_value::CLIENT_HINT, current_client_hint(state_));
  _refresh_play_state();
}

void LauncherApp::browse_client() {
  std::error_code error;
  const fs::path folder = fs::exists(state_.game_dir, error) ? state_.game_dir : state_.data_dir;
  const QString chosen =
      hooks_.choose_file(root.get(), QStringLiteral("Select ") + to_qstring(PRODUCT_NAME) + QStringLiteral(" game"),
                         path_to_qstring(folder), QStringLiteral("Game (*.exe *.cmd *.bat);;All files (*)"));
  if (chosen.isEmpty()) return;
  form_.set_text(form_value::CLIENT_EXE, to_utf8(chosen));
  _update_client_hint();
  actions_.save_current_config();
}

}  // namespace qv
