#include "net/connection_check.h"

#include "core/text.h"
#include "net/failure_wording.h"

namespace qv {

std::string auth_online_text(const Json& health) {
  // The host's words fill one line of their own: a line break in them cannot pass for another line.
  const std::string product = health.contains("product") && !health["product"].is_null()
                                  ? displayable_text(member_text(health, "product"), LineBreaks::fold, 200)
                                  : std::string("auth");
  const std::string accounts = is_empty_member(health, "registration_enabled") ? "closed (ask host)" : "open";
  return "Auth: online — " + product + " · new accounts: " + accounts;
}

std::string auth_offline_text(const std::exception& failure) {
  return "Auth: offline — " + friendly_http_error(failure);
}

std::string game_online_text(const Json& health) {
  const std::string status = health.contains("status") && !health["status"].is_null()
                                 ? displayable_text(member_text(health, "status"), LineBreaks::fold, 200)
                                 : std::string("unknown");
  if (status == "awaiting_export" || status == "stub") {
    return "Game server: " + status +
           " — no dedicated host on UDP 8788 yet. Solo: use Host / Solo. Play will try join then fall back locally.";
  }
  return "Game server: " + status;
}

std::string game_offline_text() { return "Game server health offline — use Host / Solo for local play."; }

std::string manifest_text(const Json& manifest, std::string_view local_version) {
  const std::string remote = is_empty_member(manifest, "version") ? "?" : member_text(manifest, "version");
  if (is_empty_member(manifest, "filename") || remote == "0.0.0") {
    return "Game files: host has not published a build yet";
  }
  const std::string local = local_version.empty() ? std::string("none") : std::string(local_version);
  // Versions come from the host: shown on one line, never as control characters.
  const std::string shown_remote = displayable_text(remote, LineBreaks::replace, 200);
  // Equality of the raw strings decides, not which version is higher: with 1.5.0 installed and
  // 1.4.0 on the host the line still says an update is available.
  if (local == remote) {
    return "Game files: up to date (v" + shown_remote + ")" + (is_empty_member(manifest, "stub") ? "" : " (stub)");
  }
  return "Game files: update available (you: " + displayable_text(local, LineBreaks::replace, 200) +
         " → server: " + shown_remote + ")";
}

std::string manifest_failure_text(const std::exception& failure) {
  const std::string lower = ascii_lower(failure.what());
  // Tested before friendly_http_error is reached: a RequestFailure reading "Invalid JSON from …"
  // would match its "invalid" rule and be worded as a wrong password.
  if (contains(lower, "json") || contains(lower, "utf-8 bom")) {
    return "Game files CDN reachable but manifest.json is invalid (often a UTF-8 BOM) — ask host to re-run "
           "publish-game-build";
  }
  if (contains(lower, "connection failed") || contains(lower, "timed out")) {
    return "Game files CDN offline (port 8790) — ask host to start Docker patches service and open TCP 8790";
  }
  return "Game files CDN error — " + friendly_http_error(failure);
}

std::string server_summary(std::string_view auth_status) {
  const std::string lower = ascii_lower(auth_status);
  // "offline" goes first because an offline line can hold both words: friendly_http_error's advice
  // for an unreachable server says "that the host is online".
  const char* state = contains(lower, "offline") ? "offline" : contains(lower, "online") ? "online" : "—";
  return std::string("Server · ") + state;
}

std::string downloads_summary(std::string_view patches_status) {
  const std::string lower = ascii_lower(patches_status);
  if (contains(lower, "up to date")) return "Downloads · up to date";
  if (contains(lower, "update available")) return "Downloads · update available";
  if (contains(lower, "offline")) return "Downloads · offline";
  // manifest_text's "host has not published a build yet" ends here; the line about an invalid
  // manifest.json matches none of these words and becomes "check".
  if (contains(lower, "not published") || contains(lower, "not checked")) return "Downloads · —";
  return "Downloads · check";
}

std::string version_label(const Json& local_record, const Json& config, const std::optional<Json>& remote_manifest) {
  std::string version;
  if (!is_empty_member(local_record, "version")) {
    version = member_text(local_record, "version");
  } else if (!is_empty_member(config, "installed_version")) {
    version = member_text(config, "installed_version");
  }
  // Runs last so that it overwrites the local choice: record 1.2.0 and remote 1.3.0 give "v1.3.0",
  // while a manifest with an empty version leaves 1.2.0 standing.
  if (remote_manifest && !is_empty_member(*remote_manifest, "version")) {
    version = member_text(*remote_manifest, "version");
  }
  return version.empty() ? "Version —" : "v" + displayable_text(version, LineBreaks::replace, 200);
}

}  // namespace qv
