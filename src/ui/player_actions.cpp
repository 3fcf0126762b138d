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

void PlayerActions::save_current_config() { qv::save_current_config(state_, reporter_); }

void PlayerActions::save_support_report(const fs::path& target) {
  // The report checks the installed files, so it waits for the start-up's work on Game.
  start_up_.await();
  reporter_.dialog(DialogKind::information, qv::save_support_report(state_, reporter_, target));
}

void PlayerActions::predownload_coming_build() {
  start_up_.await();
  try {
    qv::predownload_coming_build(state_, reporter_);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& failure) {
    // Work the player did not ask for raises no dialog: the status line and the top bar tell it.
    reporter_.status("The next build was not fetched ahead: " + friendly_http_error(failure));
  }
}

void PlayerActions::do_login() {
  sign_in(state_, reporter_, SignInKind::login);
  check_connection(state_, reporter_, CheckKind::quiet);
}

void PlayerActions::do_register() {
  sign_in(state_, reporter_, SignInKind::registration);
  check_connection(state_, reporter_, CheckKind::quiet);
}

fs::path PlayerActions::ensure_game_installed(Force force) {
  start_up_.await();
  return qv::ensure_game_installed(state_, reporter_, force);
}

void PlayerActions::repair_game_files() {
  start_up_.await();
  qv::repair_game_files(state_, reporter_);
}

void PlayerActions::launch(bool host_session) {
  start_up_.await();
  // A sign-in on the way refreshes the top bar as Log in does, whether or not the game then starts:
  // the host may have been down when the window last checked.
  const bool signed_in_before = state_.logged_in();
  const auto refresh_after_sign_in = [&] {
    if (!signed_in_before && state_.logged_in()) check_connection(state_, reporter_, CheckKind::quiet);
  };
  try {
    play(state_, reporter_, host_session);
  } catch (...) {
    refresh_after_sign_in();
    throw;
  }
  refresh_after_sign_in();
}

void PlayerActions::move_game_files(const fs::path& target) {
  start_up_.await();
  qv::move_game_files(state_, reporter_, target);
}

void PlayerActions::sync_from_server_field() { qv::sync_from_server_field(state_); }

}  // namespace qv
