#include "ui/initial_form_values.h"

#include "app/fields.h"
#include "app/form_values.h"

namespace qv {

void add_status_values(FormModel& form) {
  using namespace form_value;
  form.add_text(STATUS, "Enter the server address from your host, then log in. Click LAUNCH GAME when ready.");
  form.add_text(AUTH_STATUS, "Auth: not checked");
  form.add_text(GAME_STATUS, "Game: not checked");
  form.add_text(PATCHES_STATUS, "Downloads: not checked");
  form.add_text(TOP_STATUS, "Server · checking…");
  form.add_text(TOP_DOWNLOADS, "Downloads · —");
  form.add_text(LOGGED_IN, "Not logged in");
  form.add_text(CLIENT_HINT, "");
  form.add_text(PLAY_HINT, "Log in first — then click LAUNCH GAME.");
  form.add_text(ENV_VERSION, "Version —");
  form.add_number(PROGRESS, 0.0);
}

void add_field_values(FormModel& form, const Json& config) {
  for (const auto& [name, value] : initial_field_values(config)) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      form.add_text(name, *text);
    } else {
      form.add_flag(name, std::get<bool>(value));
    }
  }
}

}  // namespace qv
