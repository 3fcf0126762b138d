#include "app/sign_in_flow.h"

#include "app/app_state.h"
#include "app/form_values.h"
#include "app/reporter.h"
#include "app/settings_form.h"
#include "core/cancel.h"
#include "core/errors.h"
#include "core/text.h"
#include "net/failure_wording.h"
#include "net/http_json.h"
#include "net/request_failure.h"

namespace qv {

void sign_in(AppState& state, Reporter& reporter, SignInKind kind, AfterSignIn after) {
  const bool registering = kind == SignInKind::registration;
  sync_from_server_field(state);
  const Fields& fields = state.fields;
  const std::string auth_base(strip_trailing_slashes(fields.text(form_value::AUTH_URL)));
  const std::string username(trim(fields.text(form_value::USER)));
  const std::string password = fields.text(form_value::PASSWORD);
  if (const auto problem = sign_in_problem(kind, username, password, fields.text(form_value::SERVER_ADDRESS))) {
    throw Failure(*problem);
  }

  reporter.status(registering ? "Creating account…" : "Logging in…");
  Json answer;
  try {
    answer = post_credentials(auth_base + std::string(sign_in_path(kind)), sign_in_body(kind, username, password), 8.0,
                              &state.cancel);
  } catch (const NotJsonAnswer&) {
    // The wording's first rule would blame the password for the "invalid" in the parser's text: a
    // page or a document no sign-in gives is told as what it is (the parser's words are no help).
    throw Failure(std::string("The server's answer to the ") + (registering ? "registration" : "log-in") +
                  " is not one a sign-in service gives (it is no JSON document). Check the Server address your host "
                  "gave you; the host's auth service answers on TCP 8787.");
  } catch (const RequestFailure& failure) {
    throw Failure(friendly_http_error(failure), failure.kind());
  }
  LoginState login = login_state_from_answer(answer, username);
  // The name is the server's: it fills the label's one line, whatever it holds.
  const std::string label = (registering ? "Account created — logged in as " : "Logged in as ") +
                            displayable_text(login.display_name, LineBreaks::fold, 200);
  state.set_login(std::move(login));
  reporter.write_value(form_value::LOGGED_IN, label);
  reporter.refresh(Refresh::play_state);
  save_current_config(state, reporter);
  if (after == AfterSignIn::play_goes_on) return;
  reporter.status(registering ? "Registration OK — click LAUNCH GAME." : "Login OK — click LAUNCH GAME.");
}

}  // namespace qv
