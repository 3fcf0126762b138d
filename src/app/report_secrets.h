#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"

namespace qv {

// What must never leave the player's machine in a report, and the home folder, which a report shows
// as "~" so that the player's account name stays out of it.
struct ReportSecrets {
  std::vector<std::string> values;  // the password, the access token, secrets found in the settings
  std::string home;                 // "" when unknown
};

// Whether a settings member of this name holds a secret: its name holds "password", "token",
// or "secret" (in any case).
bool is_secret_name(std::string_view name);

// The text with every known secret value replaced by "***", the value after any "password", "token"
// or "secret" name followed by "=" or ":" (quoted or not) replaced as well, and the home folder
// written "~" wherever it starts a path.
std::string masked_text(std::string_view text, const ReportSecrets& secrets);

// The settings with the value of every member of a secret name (at any depth) replaced by "***", and
// every text masked as masked_text does.
Json masked_settings(const Json& settings, const ReportSecrets& secrets);

// The texts of `settings`' members of a secret name, at any depth, for ReportSecrets::values.
std::vector<std::string> secret_values_in(const Json& settings);

}  // namespace qv
