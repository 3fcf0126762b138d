#include "app/settings_form.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/app_state.h"
#include "app/form_values.h"
#include "app/key_change.h"
#include "app/reporter.h"
#include "core/config.h"
#include "core/endpoints.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "launch/launch_wrapper.h"
#include "net/proxy.h"
#include "net/speed_limit.h"

namespace qv {
namespace {

EndpointFields read_endpoint_fields(const Fields& fields) {
  return {
      .server_address = fields.text(form_value::SERVER_ADDRESS),
      .auth_url = fields.text(form_value::AUTH_URL),
      .game_health = fields.text(form_value::GAME_HEALTH),
      .patches_url = fields.text(form_value::PATCHES_URL),
  };
}

// Writes what was worked out from `read` into the fields that still hold what was read: a field
// the player edited meanwhile keeps the edit.
void write_endpoint_fields(Fields& fields, const EndpointFields& read, const EndpointFields& worked_out) {
  const auto write = [&](std::string_view name, const std::string& before, const std::string& after) {
    if (after != before) fields.replace_text(name, before, after);
  };
  write(form_value::AUTH_URL, read.auth_url, worked_out.auth_url);
  write(form_value::GAME_HEALTH, read.game_health, worked_out.game_health);
  write(form_value::PATCHES_URL, read.patches_url, worked_out.patches_url);
  write(form_value::SERVER_ADDRESS, read.server_address, worked_out.server_address);
}

}  // namespace

EndpointFields rederive_endpoint_fields(const EndpointFields& fields, std::string_view game_port) {
  Json endpoints = Json::object();
  endpoints["auth_url"] = fields.auth_url;
  endpoints["game_host"] = fields.server_address;
  endpoints["game_port"] = parse_game_port(game_port);
  if (const auto problem = unusable_server_address(fields.server_address)) throw Failure(*problem);
  endpoints["game_health_url"] = fields.game_health;
  endpoints["patches_url"] = fields.patches_url;
  apply_server_address(endpoints, fields.server_address);
  return {
      .server_address = endpoints["game_host"].get<std::string>(),
      .auth_url = endpoints["auth_url"].get<std::string>(),
      .game_health = endpoints["game_health_url"].get<std::string>(),
      .patches_url = endpoints["patches_url"].get<std::string>(),
  };
}

SavedUrls urls_to_save(const EndpointFields& fields, bool remember_server) {
  SavedUrls urls{
      .auth_url = std::string(strip_trailing_slashes(fields.auth_url)),
      .game_health = std::string(trim(fields.game_health)),
      .patches_url = std::string(strip_trailing_slashes(fields.patches_url)),
  };
  if (!remember_server) return urls;
  // Derived afresh from the bare host, as the next start will; an https auth URL on that host stays.
  Json fresh = {{"auth_url", urls.auth_url}};
  apply_server_address(fresh, trim(fields.server_address));
  if (fresh.contains("auth_url")) urls.auth_url = fresh["auth_url"].get<std::string>();
  if (fresh.contains("game_health_url")) urls.game_health = fresh["game_health_url"].get<std::string>();
  if (fresh.contains("patches_url")) urls.patches_url = fresh["patches_url"].get<std::string>();
  return urls;
}

Json settings_to_save(const SavedForm& form, const Json& installed_version) {
  const long long game_port = parse_game_port(form.game_port);
  return Json{
      {"auth_url", form.urls.auth_url},
      {"game_host", std::string(trim(form.server_address))},
      {"game_port", game_port},
      {"game_health_url", form.urls.game_health},
      {"patches_url", form.urls.patches_url},
      {"client_exe", std::string(trim(form.client_exe))},
      {"last_username", form.remember_user ? std::string(trim(form.username)) : std::string()},
      {"remember_username", form.remember_user},
      {"remember_server", form.remember_server},
      {"installed_version", installed_version.is_null() ? Json("") : installed_version},
      {"product", PRODUCT_NAME},
  };
}

std::optional<Json> speed_limit_to_save(std::string_view typed, const Json& current) {
  // Left as the record has it (whatever that is): a save that did not touch the field keeps it.
  if (typed == text_form(current)) return std::nullopt;
  std::string text(trim(typed));
  if (text.empty()) return current.is_null() ? std::nullopt : std::optional<Json>(Json(0));
  // A player whose decimal mark is a comma types "1,5"; read the same under every locale.
  std::replace(text.begin(), text.end(), ',', '.');
  double mb = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mb);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(mb) || mb < 0) {
    throw Failure("Download speed limit must be a number of MB/s, or empty for none.");
  }
  // A whole number is written as one: 5, not 5.0.
  if (mb == std::floor(mb) && mb < 9e15) return Json(static_cast<std::int64_t>(mb));
  return Json(mb);
}

std::optional<Json> launch_wrapper_to_save(std::string_view typed, const Json& current) {
  if (const auto problem = launch_wrapper_problem(typed)) throw Failure(*problem);
  if (typed == text_form(current)) return std::nullopt;
  const std::string text(trim(typed));
  if (text.empty() && current.is_null()) return std::nullopt;
  return Json(text);
}

std::string proxy_field_text(const Json& current) {
  if (!current.is_string()) return "";
  const std::string url = current.get<std::string>();
  return url.empty() ? std::string(NO_PROXY_WORD) : masked_proxy(url);
}

std::optional<Json> proxy_to_save(std::string_view typed, const Json& current) {
  if (typed == proxy_field_text(current)) return std::nullopt;
  const std::string text(trim(typed));
  if (text.empty()) return current.is_null() ? std::nullopt : std::optional<Json>(Json());
  if (text == NO_PROXY_WORD) return Json("");
  if (const auto problem = proxy_problem(text)) throw Failure(*problem);
  // The masked password left as it showed, with the host or port changed: the saved password stays.
  const std::string saved_password = current.is_string() ? proxy_password(current.get<std::string>()) : "";
  if (!saved_password.empty() && proxy_password(text) == "***") {
    const auto mask = text.find(":***@");
    return Json(text.substr(0, mask + 1) + saved_password + text.substr(mask + 4));
  }
  return Json(text);
}

void sync_from_server_field(AppState& state) {
  Fields& fields = state.fields;
  const EndpointFields read = read_endpoint_fields(fields);
  write_endpoint_fields(fields, read, rederive_endpoint_fields(read, fields.text(form_value::GAME_PORT)));
}

void save_current_config(AppState& state, Reporter& reporter) {
  // Each save rewrites the whole record and file; one at a time, from any thread.
  const auto lock = state.lock_saves();
  // Checked first: a limit that is no number, or a host key that is no fingerprint, changes
  // nothing, as a bad port does.
  refuse_unusable_host_key(state.key_trust());
  const auto speed_limit = speed_limit_to_save(state.fields.text(form_value::DOWNLOAD_SPEED_LIMIT),
                                               state.config_value(DOWNLOAD_SPEED_LIMIT_KEY));
  const auto launch_wrapper =
      launch_wrapper_to_save(state.fields.text(form_value::LAUNCH_WRAPPER), state.config_value(LAUNCH_WRAPPER_KEY));
  const auto proxy = proxy_to_save(state.fields.text(form_value::PROXY), state.config_value(PROXY_KEY));
  sync_from_server_field(state);

  Fields& fields = state.fields;
  SavedForm saved{
      .urls = {},
      .server_address = fields.text(form_value::SERVER_ADDRESS),
      .game_port = fields.text(form_value::GAME_PORT),
      .client_exe = fields.text(form_value::CLIENT_EXE),
      .username = fields.text(form_value::USER),
      .remember_user = fields.flag(form_value::REMEMBER_USER),
      .remember_server = fields.flag(form_value::REMEMBER_SERVER),
  };
  const EndpointFields read = read_endpoint_fields(fields);
  saved.urls = urls_to_save(read, saved.remember_server);
  Json keys = settings_to_save(saved, state.config_value("installed_version"));
  if (speed_limit) keys[std::string(DOWNLOAD_SPEED_LIMIT_KEY)] = *speed_limit;
  if (launch_wrapper) keys[std::string(LAUNCH_WRAPPER_KEY)] = *launch_wrapper;
  if (saved.remember_server) {
    write_endpoint_fields(fields, read,
                          {.server_address = read.server_address,
                           .auth_url = saved.urls.auth_url,
                           .game_health = saved.urls.game_health,
                           .patches_url = saved.urls.patches_url});
  }
  if (proxy && proxy->is_null()) state.erase_config_value(PROXY_KEY);
  if (proxy && !proxy->is_null()) keys[std::string(PROXY_KEY)] = *proxy;
  save_config(state.config_path, state.merge_into_config(keys));
  // Transfers running now take the new limit from their next piece on.
  set_download_speed_limit(download_speed_limit_of(state.config_value(DOWNLOAD_SPEED_LIMIT_KEY)));
  if (proxy) state.apply_proxy_setting();
  reporter.status("Settings saved.");
}

}  // namespace qv
