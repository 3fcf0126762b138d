// The play action, the play state and hints, and choosing the client by hand.

#include <QPushButton>

#include "core/contained_path.h"
#include "core/errors.h"
#include "core/text.h"
#include "install/manifest.h"
#include "launch/game_start.h"
#include "launch/launch_plan.h"
#include "ui/launcher_app.h"
#include "ui/play_state.h"
#include "ui/qt_text.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

bool is_stub_install(const Json& record) { return !is_empty_member(record, "stub"); }

}  // namespace

void LauncherApp::launch(bool host_session) {
  _sync_from_server_field();
  if (!_logged_in()) {
    if (!_can_attempt_login()) throw Failure("Log in first (or fill username/password and try again).");
    do_login();
  }
  const fs::path client = resolve_path(ensure_game_installed(Force::no));
  const SessionForm session_form{form.text("auth_url"), form.text("server_address"), form.text("game_port")};
  const LaunchPlan plan =
      prepare_launch(client, login_state(), session_form, config_value("client_args_extra"), host_session);
  start_game(
      plan, [this] { save_current_config(); }, [this](std::string status) { set_status(std::move(status)); }, _game_dir,
      _data_dir);
}

bool LauncherApp::_client_present() const {
  const std::string client(trim(form.text("client_exe")));
  std::error_code error;
  return !client.empty() && fs::exists(fs::path(client), error) && !error;
}

void LauncherApp::_refresh_play_state() {
  const PlayState state =
      play_state(_logged_in(), is_stub_install(read_local_version(_game_dir)), _client_present(), _can_attempt_login());
  play_btn->setEnabled(state.enabled);
  host_btn->setEnabled(state.enabled);
  form.set_text("play_hint", state.hint);
}

void LauncherApp::_update_client_hint() {
  const Json record = read_local_version(_game_dir);
  std::string version;
  if (!is_empty_member(record, "version")) {
    version = member_text(record, "version");
  } else if (const Json installed = config_value("installed_version"); !is_empty_value(installed)) {
    version = text_form(installed);
  }
  form.set_text("client_hint", client_hint_text(_client_present(), is_stub_install(record), version));
  _refresh_play_state();
}

void LauncherApp::browse_client() {
  std::error_code error;
  const fs::path folder = fs::exists(_game_dir, error) ? _game_dir : _data_dir;
  const QString chosen =
      choose_file(QStringLiteral("Select ") + to_qstring(PRODUCT_NAME) + QStringLiteral(" game"),
                  QString::fromStdString(folder.string()), QStringLiteral("Game (*.exe *.cmd *.bat);;All files (*)"));
  if (chosen.isEmpty()) return;
  form.set_text("client_exe", chosen.toStdString());
  _update_client_hint();
  save_current_config();
}

}  // namespace qv
