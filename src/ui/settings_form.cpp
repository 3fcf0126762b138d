#include "ui/settings_form.h"

#include "core/endpoints.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"

namespace qv {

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
  Json fresh = Json::object();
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

}  // namespace qv
