#include "app/fields.h"

#include <stdexcept>

#include "app/form_values.h"
#include "app/settings_form.h"
#include "core/config.h"

namespace qv {

std::vector<InitialFieldValue> initial_field_values(const Json& config) {
  const auto text_of = [&](std::string_view key) { return member_text(config, key); };
  const auto flag_of = [&](std::string_view key) { return !is_empty_member(config, key); };
  using namespace form_value;
  return {
      {SERVER_ADDRESS, text_of("game_host")},
      {REMEMBER_SERVER, flag_of("remember_server")},
      {USER, text_of("last_username")},
      {PASSWORD, std::string()},
      {REMEMBER_USER, flag_of("remember_username")},
      {CLIENT_EXE, text_of("client_exe")},
      {GAME_PORT, text_of("game_port")},
      {AUTH_URL, text_of("auth_url")},
      {GAME_HEALTH, text_of("game_health_url")},
      {PATCHES_URL, text_of("patches_url")},
      {DOWNLOAD_SPEED_LIMIT, text_of(DOWNLOAD_SPEED_LIMIT_KEY)},
      {LAUNCH_WRAPPER, text_of(LAUNCH_WRAPPER_KEY)},
      {PROXY,
       proxy_field_text(config.is_object() && config.contains(PROXY_KEY) ? config[std::string(PROXY_KEY)] : Json())},
  };
}

void PlainFields::take_from_config(const Json& config) {
  std::lock_guard lock(mutex_);
  values_.clear();
  for (auto& [name, value] : initial_field_values(config)) values_.emplace(name, std::move(value));
}

const PlainFields::Value& PlainFields::find(std::string_view name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) throw std::logic_error("no field value " + std::string(name));
  return found->second;
}

std::string PlainFields::text(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto* value = std::get_if<std::string>(&find(name));
  if (value == nullptr) throw std::logic_error(std::string(name) + " is not a text");
  return *value;
}

bool PlainFields::flag(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto* value = std::get_if<bool>(&find(name));
  if (value == nullptr) throw std::logic_error(std::string(name) + " is not a flag");
  return *value;
}

void PlainFields::set_text(std::string_view name, std::string value) {
  std::lock_guard lock(mutex_);
  if (!std::holds_alternative<std::string>(find(name))) throw std::logic_error(std::string(name) + " is not a text");
  values_.find(name)->second = std::move(value);
}

bool PlainFields::replace_text(std::string_view name, std::string_view expected, std::string value) {
  std::lock_guard lock(mutex_);
  if (!std::holds_alternative<std::string>(find(name))) throw std::logic_error(std::string(name) + " is not a text");
  auto& current = std::get<std::string>(values_.find(name)->second);
  if (current != expected) return false;
  current = std::move(value);
  return true;
}

bool PlainFields::has(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return values_.contains(name);
}

}  // namespace qv
