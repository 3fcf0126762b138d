#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace qv {

// The texts the connection check writes for each probe, and the top-bar summaries made from them.

// "Auth: online — {product} · new accounts: {open|closed (ask host)}".
std::string auth_online_text(const Json& health);

// "Auth: offline — {wording}" for the auth probe's `failure`.
std::string auth_offline_text(const std::exception& failure);

std::string game_online_text(const Json& health);
std::string game_offline_text();

// The manifest probe's text for a manifest received, compared with the installed version
// ("" when none is installed).
std::string manifest_text(const Json& manifest, std::string_view local_version);

// The manifest probe's text for its `failure`.
std::string manifest_failure_text(const std::exception& failure);

// "Server · {offline|online|—}" from the auth status text.
std::string server_summary(std::string_view auth_status);

// "Downloads · …" from the patches status text.
std::string downloads_summary(std::string_view patches_status);

// "v{version}" or "Version —": the remote manifest's version wins over the installed one, which
// falls back to the configuration's `installed_version`.
std::string version_label(const Json& local_record, const Json& config, const std::optional<Json>& remote_manifest);

}  // namespace qv
