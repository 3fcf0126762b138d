#include "app/app_state.h"

#include "net/proxy.h"

#include "app/form_values.h"
#include "core/config.h"
#include "core/text.h"
#include "install/install.h"
#include "install/manifest.h"
#include "launch/discovery.h"
#include "net/speed_limit.h"

namespace qv {

AppState::AppState(std::filesystem::path config_path_, std::filesystem::path data_dir_, Fields& fields_,
                   std::filesystem::path app_dir_, StartUpDiskWork disk_work)
    : config_path(std::move(config_path_)),
      data_dir(std::move(data_dir_)),
      game_dir(data_dir / "Game"),
      app_dir(std::move(app_dir_)),
      fields(fields_),
      config_(load_config(config_path, &start_notices_, app_dir / "config.example.json")) {
  // Every transfer of the process shares the limit the settings ask for.
  set_download_speed_limit(download_speed_limit_of(config_value(DOWNLOAD_SPEED_LIMIT_KEY)));
  // And its proxy.
  apply_proxy_setting();
  if (disk_work == StartUpDiskWork::now) settle_game_folder();
}

std::string AppState::settle_game_folder() {
  // An install cut off by a crash is put right before anything reads Game.
  recover_interrupted_install(game_dir);
  const Json record = read_local_version(game_dir);
  if (!is_empty_member(record, "version")) set_config_value("installed_version", record["version"]);
  const std::string configured = text_form(config_value("client_exe"));
  const std::string found = discover_client(data_dir, configured, member_text(record, "exe_relative"));
  // Nothing found for a configured client means it was another launcher's: it is forgotten.
  if (!found.empty() || !configured.empty()) set_config_value("client_exe", found);
  return found;
}

Json AppState::config_value(std::string_view key) const {
  std::lock_guard lock(config_mutex_);
  const auto found = config_.find(key);
  return found == config_.end() ? Json() : *found;
}

void AppState::set_config_value(std::string_view key, Json value) {
  std::lock_guard lock(config_mutex_);
  config_[std::string(key)] = std::move(value);
}

void AppState::erase_config_value(std::string_view key) {
  std::lock_guard lock(config_mutex_);
  config_.erase(std::string(key));
}

void AppState::apply_proxy_setting() const {
  const Json proxy = config_value(PROXY_KEY);
  set_proxy(proxy.is_string() ? std::optional<std::string>(proxy.get<std::string>()) : std::nullopt);
}

Json AppState::config_snapshot() const {
  std::lock_guard lock(config_mutex_);
  return config_;
}

Json AppState::merge_into_config(const Json& keys) {
  std::lock_guard lock(config_mutex_);
  for (const auto& [key, value] : keys.items()) config_[key] = value;
  return config_;
}

LoginState AppState::login() const { return login_.get(); }

void AppState::set_login(LoginState login) { login_.set(std::move(login)); }

bool AppState::logged_in() const {
  const LoginState login = login_.get();
  return !login.token.empty() && !login.username.empty();
}

bool AppState::can_attempt_login() const {
  return !trim(fields.text(form_value::USER)).empty() && !fields.text(form_value::PASSWORD).empty();
}

std::string AppState::next_build() const { return next_build_.get(); }

void AppState::set_next_build(std::string text) { next_build_.set(std::move(text)); }

KeyTrust AppState::key_trust() const { return key_trust_.get(); }

void AppState::set_key_trust(KeyTrust trust) { key_trust_.set(std::move(trust)); }

BuildSigning AppState::build_signing() const { return build_signing_.get(); }

void AppState::set_build_signing(BuildSigning signing) { build_signing_.set(std::move(signing)); }

std::optional<Json> AppState::remote_manifest() const { return _remote_manifest.get(); }

void AppState::set_remote_manifest(Json manifest) { _remote_manifest.set(std::move(manifest)); }

void AppState::remember_failure(std::string text) {
  const std::lock_guard lock(failures_mutex_);
  // Kept a little past the bound the report cuts at, so that the report can mask a secret that
  // the cut would split before it cuts.
  constexpr std::size_t ROOM_FOR_A_SECRET = 4 * 1024;
  if (text.size() > LONG_TEXT_BYTES + ROOM_FOR_A_SECRET) text.resize(LONG_TEXT_BYTES + ROOM_FOR_A_SECRET);
  failures_.push_back(std::move(text));
  if (failures_.size() > RECENT_FAILURES) failures_.pop_front();
}

std::vector<std::string> AppState::recent_failures() const {
  const std::lock_guard lock(failures_mutex_);
  return {failures_.begin(), failures_.end()};
}

}  // namespace qv
