// Sign-in and registration against the host's auth service.

#include "core/errors.h"
#include "core/text.h"
#include "net/failure_wording.h"
#include "net/http_json.h"
#include "ui/launcher_app.h"

namespace qv {

void LauncherApp::do_login() { _sign_in(SignInKind::login); }

void LauncherApp::do_register() { _sign_in(SignInKind::registration); }

void LauncherApp::_sign_in(SignInKind kind) {
  const bool registering = kind == SignInKind::registration;
  _sync_from_server_field();
  const std::string auth_base(strip_trailing_slashes(form.text("auth_url")));
  const std::string username(trim(form.text("user_var")));
  const std::string password = form.text("pass_var");
  if (const auto problem = sign_in_problem(kind, username, password, form.text("server_address"))) {
    throw Failure(*problem);
  }

  set_status(registering ? "Creating account…" : "Logging in…");
  Json answer;
  try {
    answer = http_json("POST", auth_base + std::string(sign_in_path(kind)), sign_in_body(kind, username, password));
  } catch (const std::exception& failure) {
    throw Failure(friendly_http_error(failure));
  }
  LoginState state = login_state_from_answer(answer, username);
  const std::string label = (registering ? "Account created — logged in as " : "Logged in as ") + state.display_name;
  {
    std::lock_guard lock(_login_mutex);
    _login = std::move(state);
  }
  post([this, label] { form.set_text("logged_in_var", label); });
  post([this] { _refresh_play_state(); });
  save_current_config();
  set_status(registering ? "Registration OK — click LAUNCH GAME." : "Login OK — click LAUNCH GAME.");
}

LoginState LauncherApp::login_state() const {
  std::lock_guard lock(_login_mutex);
  return _login;
}

bool LauncherApp::_logged_in() const {
  std::lock_guard lock(_login_mutex);
  return !_login.token.empty() && !_login.username.empty();
}

bool LauncherApp::_can_attempt_login() const {
  return !trim(form.text("user_var")).empty() && !form.text("pass_var").empty();
}

}  // namespace qv
