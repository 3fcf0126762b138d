// LauncherApp's settings form: the re-derivation of the endpoint fields from the server address and
// the save of the form into the configuration file. Both run on their caller's thread.

#include "core/config.h"
#include "ui/launcher_app.h"
#include "ui/settings_form.h"

namespace qv {
namespace {

EndpointFields read_endpoint_fields(const FormModel& form) {
  return {
      .server_address = form.text("server_address"),
      .auth_url = form.text("auth_url"),
      .game_health = form.text("game_health"),
      .patches_url = form.text("patches_url"),
  };
}

}  // namespace

void LauncherApp::_sync_from_server_field() {
  const EndpointFields derived = rederive_endpoint_fields(read_endpoint_fields(form), form.text("game_port"));
  form.set_text("auth_url", derived.auth_url);
  form.set_text("game_health", derived.game_health);
  form.set_text("patches_url", derived.patches_url);
  form.set_text("server_address", derived.server_address);
}

void LauncherApp::save_current_config() {
  // Each save rewrites the whole record and file; one at a time, from either thread.
  std::lock_guard lock(_save_mutex);
  _sync_from_server_field();

  SavedForm saved{
      .urls = {},
      .server_address = form.text("server_address"),
      .game_port = form.text("game_port"),
      .client_exe = form.text("client_exe"),
      .username = form.text("user_var"),
      .remember_user = form.flag("remember_user"),
      .remember_server = form.flag("remember_server"),
  };
  saved.urls = urls_to_save(read_endpoint_fields(form), saved.remember_server);
  const Json keys = settings_to_save(saved, config_value("installed_version"));
  if (saved.remember_server) {
    form.set_text("auth_url", saved.urls.auth_url);
    form.set_text("game_health", saved.urls.game_health);
    form.set_text("patches_url", saved.urls.patches_url);
  }

  Json record;
  {
    std::lock_guard config_lock(_config_mutex);
    for (const auto& [key, value] : keys.items()) _config[key] = value;
    record = _config;
  }
  save_config(config_path, record);
  set_status("Settings saved.");
}

}  // namespace qv
