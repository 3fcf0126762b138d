#include "app/play_flow.h"

#include "app/app_state.h"
#include "app/form_values.h"
#include "app/install_flow.h"
#include "app/reporter.h"
#include "app/settings_form.h"
#include "app/sign_in_flow.h"
#include "core/cancel.h"
#include "core/contained_path.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/text.h"
#include "install/manifest.h"
#include "launch/game_start.h"
#include "launch/launch_plan.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

bool is_stub_install(const Json& record) { return !is_empty_member(record, "stub"); }

// The client to start: the install brought up to date, or, when the host's description is no
// longer fresh (an update cannot be trusted from it), the build already installed, with the reason
// in the status line.
fs::path client_to_start(AppState& state, Reporter& reporter) {
  try {
    return ensure_game_installed(state, reporter, Force::no);
  } catch (const Failure& refused) {
    if (refused.kind() != FailureKind::stale_manifest || !client_present(state)) throw;
    reporter.status(refused.what());
    return path_from_utf8(std::string(trim(state.fields.text(form_value::CLIENT_EXE))));
  }
}

}  // namespace

void play(AppState& state, Reporter& reporter, bool host_session) {
  sync_from_server_field(state);
  if (!state.logged_in()) {
    if (!state.can_attempt_login()) throw Failure("Log in first (or fill username/password and try again).");
    sign_in(state, reporter, SignInKind::login, AfterSignIn::play_goes_on);
  }
  const fs::path client = resolve_path(client_to_start(state, reporter));
  // A cancel by now leaves the session unwritten; start_game honours one until the game exists.
  throw_if_cancelled(&state.cancel);
  const Fields& fields = state.fields;
  const SessionForm session_form{fields.text(form_value::AUTH_URL), fields.text(form_value::SERVER_ADDRESS),
                                 fields.text(form_value::GAME_PORT)};
  LaunchPlan plan =
      prepare_launch(client, state.login(), session_form, state.config_value("client_args_extra"), host_session);
  // Checked by the save that start_game makes before anything starts.
  plan.wrapper = std::string(trim(fields.text(form_value::LAUNCH_WRAPPER)));
  start_game(
      plan, [&] { save_current_config(state, reporter); }, [&](const std::string& status) { reporter.status(status); },
      state.game_dir, state.data_dir, {}, &state.cancel);
}

bool client_present(const AppState& state) {
  const std::string client(trim(state.fields.text(form_value::CLIENT_EXE)));
  // With an error code fs::exists does not throw on a file system error; such a path counts as
  // absent.
  std::error_code error;
  return !client.empty() && fs::exists(path_from_utf8(client), error) && !error;
}

PlayState current_play_state(const AppState& state) {
  return play_state(state.logged_in(), is_stub_install(read_local_version(state.game_dir)), client_present(state),
                    state.can_attempt_login());
}

std::string current_client_hint(const AppState& state) {
  const Json record = read_local_version(state.game_dir);
  std::string version;
  if (!is_empty_member(record, "version")) {
    // The record in Game wins over the configured "installed_version"; with neither, version stays
    // empty.
    version = member_text(record, "version");
  } else if (const Json installed = state.config_value("installed_version"); !is_empty_value(installed)) {
    version = text_form(installed);
  }
  return client_hint_text(client_present(state), is_stub_install(record), version);
}

}  // namespace qv
