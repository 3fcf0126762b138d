#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/endpoints.h"
#include "core/json_text.h"

namespace qv {
class AppState;
class Reporter;
}  // namespace qv

namespace qv {

// The form fields that the endpoint derivation reads and writes, as texts of the form model.
struct EndpointFields {
  std::string server_address;
  std::string auth_url;
  std::string game_health;
  std::string patches_url;
};

// The re-derivation of the endpoint fields. A server address that is blank after trimming changes
// nothing; any other replaces the three URLs with those derived from it and is itself reduced to
// its host. `game_port` is only checked: throws as parse_game_port, before anything is derived; an
// unusable address throws the message of unusable_server_address.
EndpointFields rederive_endpoint_fields(const EndpointFields& fields, std::string_view game_port);

// The three URLs that a save writes, from the fields as the re-derivation left them: the auth and
// patch URLs without trailing "/", the health URL trimmed; with `remember_server` and a non-blank
// host, those that the bare host gives instead.
struct SavedUrls {
  std::string auth_url;
  std::string game_health;
  std::string patches_url;
};
SavedUrls urls_to_save(const EndpointFields& fields, bool remember_server);

// What a save copies from the form besides the URLs.
struct SavedForm {
  SavedUrls urls;
  std::string server_address;
  std::string game_port;
  std::string client_exe;
  std::string username;
  bool remember_user = true;
  bool remember_server = true;
};

// The eleven keys that a save writes into the configuration record, in the record's order;
// `installed_version` is the record's own current value (null when it has none). The password is
// not among them. Throws as parse_game_port.
Json settings_to_save(const SavedForm& form, const Json& installed_version);

// The value that a save writes at DOWNLOAD_SPEED_LIMIT_KEY for the limit typed in MB a second
// (blanks around it trimmed, "," read as a decimal mark): the number typed, 0 for a blank text. None
// (the record's value stays as it is) when the text is the record's value `current` as the field
// first showed it, or blank while the record has no limit: a record without the key stays without
// it. Throws Failure for a changed text that is no number at or above 0.
std::optional<Json> speed_limit_to_save(std::string_view typed, const Json& current);

// The value that a save writes at LAUNCH_WRAPPER_KEY for the launch options typed: the text
// trimmed. None (the record's value stays) when the text is the record's value `current` as the
// field first showed it, or blank while the record has none. Throws Failure with
// launch_wrapper_problem's sentence for options that cannot be used, changed or not, so that no
// save (and so no start) goes on with them.
std::optional<Json> launch_wrapper_to_save(std::string_view typed, const Json& current);

// The text the proxy field shows for the record's PROXY_KEY value `current`: "" for the system's
// proxy (absent, or no text), NO_PROXY_WORD for none, else the URL with its password masked.
std::string proxy_field_text(const Json& current);

// The value that a save writes at PROXY_KEY for the proxy typed (trimmed): "" for NO_PROXY_WORD, the
// URL, or null for a blank text, which takes the key away (the system's proxy). None (the record's
// value stays, its password with it) when the text is what the field first showed for `current`;
// a URL whose password is still the mask "***" takes the saved password.
// Throws Failure with proxy_problem's sentence, the command line's, for a URL that cannot be used.
std::optional<Json> proxy_to_save(std::string_view typed, const Json& current);

// The re-derivation on the state's fields: with a non-blank address, the three URL fields take the
// derived URLs and the server field its host. Throws as parse_game_port, before anything changes.
void sync_from_server_field(AppState& state);

// Re-derives, copies the form into the configuration record and writes the configuration file,
// then reports "Settings saved.". The download speed limit and the proxy saved apply to every
// transfer of the process from then on. Saves never interleave. Throws Failure for a bad game port or speed limit
// (nothing changed) or when the file cannot be written.
void save_current_config(AppState& state, Reporter& reporter);

}  // namespace qv
