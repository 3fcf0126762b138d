#include "ui/player_actions.h"

#include "app/connection_check_flow.h"
#include "app/move_flow.h"
#include "app/play_flow.h"
#include "app/predownload_flow.h"
#include "app/settings_form.h"
#include "app/sign_in_flow.h"
#include "app/support_report.h"
#include "app/verify_flow.h"
#include "core/errors.h"
#include "net/failure_wording.h"

namespace qv {

namespace fs = std::filesystem;

void PlayerActions::save_current_config() { qv::save_current_config(_state, _reporter); }

void PlayerActions::save_support_report(const fs::path& target) {
  // The report checks the installed files, so it waits for the start-up's work on Game.
  _start_up.await();
  _reporter.dialog(DialogKind::information, qv::save_support_report(_state, _reporter, target));
}

void PlayerActions::predownload_coming_build() {
  _start_up.await();
  try {
    qv::predownload_coming_build(_state, _reporter);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& failure) {
    // Work the player did not ask for raises no dialog: the status line and the top bar tell it.
    _reporter.status("The next build was not fetched ahead: " + friendly_http_error(failure));
  }
}

void PlayerActions::do_login() {
  sign_in(_state, _reporter, SignInKind::login);
  check_connection(_state, _reporter, CheckKind::quiet);
}

void PlayerActions::do_register() {
  sign_in(_state, _reporter, SignInKind::registration);
  check_connection(_state, _reporter, CheckKind::quiet);
}

fs::path PlayerActions::ensure_game_installed(Force force) {
  _start_up.await();
  return qv::ensure_game_installed(_state, _reporter, force);
}

void PlayerActions::repair_game_files() {
  _start_up.await();
  qv::repair_game_files(_state, _reporter);
}

void PlayerActions::launch(bool host_session) {
  _start_up.await();
  // A sign-in on the way refreshes the top bar as Log in does, whether or not the game then starts:
  // the host may have been down when the window last checked.
  const bool signed_in_before = _state.logged_in();
  const auto refresh_after_sign_in = [&] {
    if (!signed_in_before && _state.logged_in()) check_connection(_state, _reporter, CheckKind::quiet);
  };
  try {
    play(_state, _reporter, host_session);
  } catch (...) {
    refresh_after_sign_in();
    throw;
  }
  refresh_after_sign_in();
}

void PlayerActions::move_game_files(const fs::path& target) {
  _start_up.await();
  qv::move_game_files(_state, _reporter, target);
}

void PlayerActions::sync_from_server_field() { qv::sync_from_server_field(_state); }

}  // namespace qv
