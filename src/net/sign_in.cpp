#include "net/sign_in.h"

#include "core/errors.h"
#include "core/text.h"

namespace qv {

std::optional<std::string> sign_in_problem(SignInKind kind, std::string_view username, std::string_view password,
                                           std::string_view server_address) {
  const bool registering = kind == SignInKind::registration;
  if (username.empty() || password.empty()) {
    return registering ? "Enter a username and password to register." : "Enter your username and password.";
  }
  if (registering && code_point_count(password) < 6) return "Password must be at least 6 characters.";
  if (trim(server_address).empty()) return "Enter the Server address your host gave you.";
  return std::nullopt;
}

Json sign_in_body(SignInKind kind, std::string_view username, std::string_view password) {
  Json body = {{"username", username}, {"password", password}};
  if (kind == SignInKind::registration) body["display_name"] = username;
  return body;
}

LoginState login_state_from_answer(const Json& answer, std::string_view typed_username) {
  if (is_empty_member(answer, "access_token") || is_empty_member(answer, "username")) {
    throw Failure("The server's answer did not include a login token.");
  }
  const bool has_display_name = answer.contains("display_name") && !answer["display_name"].is_null();
  return {member_text(answer, "access_token"), member_text(answer, "username"),
          has_display_name ? member_text(answer, "display_name") : std::string(typed_username)};
}

std::string_view sign_in_path(SignInKind kind) { return kind == SignInKind::login ? "/login" : "/register"; }

}  // namespace qv
