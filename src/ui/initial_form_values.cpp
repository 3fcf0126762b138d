#include "ui/initial_form_values.h"

namespace qv {

void add_status_values(FormModel& form) {
  form.add_text("status_var", "Enter the server address from your host, then log in. Click LAUNCH GAME when ready.");
  form.add_text("auth_status", "Auth: not checked");
  form.add_text("game_status", "Game: not checked");
  form.add_text("patches_status", "Downloads: not checked");
  form.add_text("top_status_var", "Server · checking…");
  form.add_text("top_downloads_var", "Downloads · —");
  form.add_text("logged_in_var", "Not logged in");
  form.add_text("client_hint", "");
  form.add_text("play_hint", "Log in first — then click LAUNCH GAME.");
  form.add_text("env_version_var", "Version —");
  form.add_number("progress_var", 0.0);
}

void add_field_values(FormModel& form, const Json& config) {
  const auto text_of = [&config](std::string_view key) { return member_text(config, key); };
  const auto flag_of = [&config](std::string_view key) { return !is_empty_member(config, key); };
  form.add_text("server_address", text_of("game_host"));
  form.add_flag("remember_server", flag_of("remember_server"));
  form.add_text("user_var", text_of("last_username"));
  form.add_text("pass_var", "");
  form.add_flag("remember_user", flag_of("remember_username"));
  form.add_text("client_exe", text_of("client_exe"));
  form.add_text("game_port", text_of("game_port"));
  form.add_text("auth_url", text_of("auth_url"));
  form.add_text("game_health", text_of("game_health_url"));
  form.add_text("patches_url", text_of("patches_url"));
}

}  // namespace qv
