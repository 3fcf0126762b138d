#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/fields.h"
#include "core/cancel.h"
#include "core/config.h"
#include "core/guarded.h"
#include "core/json_text.h"
#include "core/login_state.h"
#include "core/paths.h"
#include "sign/manifest_trust.h"

namespace qv {

// Whether the constructor does the start-up's work on the game folder itself (see settle_game_folder).
enum class StartUpDiskWork { now, later };

// What the player's flows share with each other and with the front end that runs them: the
// configuration record, the login state, the last manifest obtained, the field values and the
// cancel flag. Every single read or write below is atomic with respect to other threads; nothing
// larger is.
class AppState {
 public:
  // Loads the configuration record from `config_path` (a damaged file is set aside and a sentence
  // for the player kept in start_notices; a missing one is seeded from app_dir's example settings)
  // and takes into it what the install in data_dir/"Game" says: the installed version and the
  // client found there. Only memory changes; the file follows with the next save. `fields` must
  // outlive the state; the flows read and write it directly.
  //
  // With `StartUpDiskWork::later` the install is left as it is: the front end runs
  // settle_game_folder itself, on a background thread, so that a window shows first.
  AppState(std::filesystem::path config_path, std::filesystem::path data_dir, Fields& fields,
           std::filesystem::path app_dir = APP_DIR, StartUpDiskWork disk_work = StartUpDiskWork::now);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path config_path;
  // The folder where the launcher keeps what it writes (the game install inside it, the launch
  // log), and the folder of the program and what ships with it (example settings, branding).
  const std::filesystem::path data_dir;
  const std::filesystem::path game_dir;
  const std::filesystem::path app_dir;
  Fields& fields;
  // Set to stop the running flow: transfers stop between blocks, the install before it touches
  // Game or after it has finished replacing it; the flow then throws Cancelled.
  CancelFlag cancel{false};

  const std::vector<ConfigNotice>& start_notices() const { return start_notices_; }

  // The start-up's work on Game, which may take long: puts right an install that a crash cut off
  // (removing a whole set-aside previous build, for one), then takes into the record the installed
  // version and the client that the client search finds under data_dir. Returns that client,
  // empty when none was found. Runs once, before any flow touches Game.
  std::string settle_game_folder();

  // The record's value at `key`, or null when the record lacks it.
  Json config_value(std::string_view key) const;
  void set_config_value(std::string_view key, Json value);
  void erase_config_value(std::string_view key);
  // Makes the record's PROXY_KEY the proxy of every request of the process: a text (the URL, or ""
  // for none); anything else, the system's.
  void apply_proxy_setting() const;
  Json config_snapshot() const;
  // Replaces the record's values at the keys of `keys` and returns a copy of the whole record.
  Json merge_into_config(const Json& keys);
  // Held by a save for as long as it copies the form and writes the file: saves never interleave.
  std::unique_lock<std::mutex> lock_saves() { return std::unique_lock(save_mutex_); }

  // The login state: empty members until a sign-in succeeds, never cleared.
  LoginState login() const;
  void set_login(LoginState login);
  // Somebody is signed in / the fields hold what a sign-in needs.
  bool logged_in() const;
  bool can_attempt_login() const;

  // What the player asked of the host's signing key: a fingerprint given beforehand, or taking a
  // changed key. Read by every manifest fetch that installs.
  KeyTrust key_trust() const;
  void set_key_trust(KeyTrust trust);
  // The pinned keys of the hosts that sign their builds, beside the configuration file.
  std::filesystem::path key_pins_path() const { return config_path.parent_path() / KEY_PINS_FILE_NAME; }

  // How the host's builds stand with the player's trust, as the last connection check or manifest
  // fetch found them (unknown until one has run).
  BuildSigning build_signing() const;
  void set_build_signing(BuildSigning signing);

  // The last manifest obtained, absent until one has been.
  std::optional<Json> remote_manifest() const;
  void set_remote_manifest(Json manifest);

  // How the host's coming build stands, as the top bar tells it ("Next build v1.3 ready"); empty
  // when none is fetched ahead (predownload_coming_build).
  std::string next_build() const;
  void set_next_build(std::string text);

  // The failures the player was told of in this run, the latest RECENT_FAILURES, oldest first, each
  // kept to a little more than the window shows (the report masks its secrets, then cuts it as the
  // window does): a report for the host carries them.
  static constexpr std::size_t RECENT_FAILURES = 20;
  void remember_failure(std::string text);
  std::vector<std::string> recent_failures() const;

 private:
  std::vector<ConfigNotice> start_notices_;
  mutable std::mutex config_mutex_;
  Json config_;
  std::mutex save_mutex_;
  Guarded<LoginState> login_;
  Guarded<KeyTrust> key_trust_;
  Guarded<BuildSigning> build_signing_;
  Guarded<std::optional<Json>> _remote_manifest;
  Guarded<std::string> next_build_;
  mutable std::mutex failures_mutex_;
  std::deque<std::string> failures_;
};

}  // namespace qv
