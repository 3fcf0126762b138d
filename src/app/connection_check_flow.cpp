#include "app/connection_check_flow.h"

#include "app/app_state.h"
#include "app/form_values.h"
#include "app/reporter.h"
#include "app/settings_form.h"
#include "core/cancel.h"
#include "core/text.h"
#include "install/download/manifest_request.h"
#include "install/manifest.h"
#include "net/connection_check.h"
#include "net/http_json.h"

namespace qv {
namespace {

// Given to each request separately; a check makes up to four in a row, so it can take longer than
// this.
constexpr double PROBE_TIMEOUT = 4.0;

// How the manifest's `bytes` stand with the player's trust: its signature file fetched beside it
// (any status but a success means the host serves none) and judged as an install would judge it,
// without pinning anything. Unknown when the signature file's request fails.
BuildSigning probe_signing(const AppState& state, const std::string& patch_base, std::string_view bytes) {
  // A 404 leaves this empty and is still judged below, while a request that throws returns early.
  // An empty body with status 200 counts as a signature file that was served, not as none.
  std::optional<std::string> signature;
  try {
    RawAnswer answer = http_get_raw(patch_base + "/" + std::string(MANIFEST_SIGNATURE_NAME), PROBE_TIMEOUT,
                                    MAX_MANIFEST_SIGNATURE_BYTES + 1, &state.cancel);
    if (answer.status >= 200 && answer.status <= 299) signature = std::move(answer.body);
  } catch (const Cancelled&) {
    // Passed on so that a cancel ends the check instead of passing for an unknown signing state.
    throw;
  } catch (const std::exception&) {
    return {};
  }
  return preview_manifest_trust(
      state.key_pins_path(),
      {.host = state.fields.text(form_value::SERVER_ADDRESS), .bytes = bytes, .signature_file = signature},
      state.key_trust());
}

}  // namespace

ConnectionCheck check_connection(AppState& state, Reporter& reporter, CheckKind kind) {
  ConnectionCheck outcome;
  sync_from_server_field(state);
  const Fields& fields = state.fields;
  const std::string auth_base(strip_trailing_slashes(fields.text(form_value::AUTH_URL)));
  const std::string health_url(trim(fields.text(form_value::GAME_HEALTH)));
  // The patch address the install will use: a check that found a build where the install does not
  // look (a patch base the auth service advertises elsewhere) would report a success the install
  // then fails.
  const std::string patch_base(strip_trailing_slashes(fields.text(form_value::PATCHES_URL)));

  try {
    const Json health = http_json("GET", auth_base + "/health", std::nullopt, PROBE_TIMEOUT, &state.cancel);
    reporter.write_value(form_value::AUTH_STATUS, auth_online_text(health));
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& failure) {
    outcome.auth = failure_kind(failure);
    reporter.write_value(form_value::AUTH_STATUS, auth_offline_text(failure));
  }

  try {
    reporter.write_value(form_value::GAME_STATUS,
                         game_online_text(http_json("GET", health_url, std::nullopt, PROBE_TIMEOUT, &state.cancel)));
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& failure) {
    outcome.game = failure_kind(failure);
    reporter.write_value(form_value::GAME_STATUS, game_offline_text());
  }

  const Json record = read_local_version(state.game_dir);
  const std::string local_version = is_empty_member(record, "version") ? "" : member_text(record, "version");
  try {
    const std::string url = patch_base + "/manifest.json";
    const RawAnswer answer = http_get_raw(url, PROBE_TIMEOUT, MAX_JSON_BODY_BYTES, &state.cancel);
    Json manifest = json_of_answer(answer, url);
    const std::string text = manifest_text(manifest, local_version);
    outcome.build_published = is_published(manifest);
    outcome.signing = probe_signing(state, patch_base, answer.body);
    // Stored before the text is reported: the top bar that the text refreshes reads them.
    state.set_build_signing(outcome.signing);
    state.set_remote_manifest(std::move(manifest));
    reporter.write_value(form_value::PATCHES_STATUS, text);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& failure) {
    outcome.patches = failure_kind(failure);
    // Nothing is known of the host's signatures now: the top bar no longer vouches for them.
    state.set_build_signing(outcome.signing);
    reporter.write_value(form_value::PATCHES_STATUS, manifest_failure_text(failure));
  }

  reporter.refresh(Refresh::client_hint);
  reporter.refresh(Refresh::top_bar);
  if (kind == CheckKind::told) reporter.status("Connection check finished.");
  return outcome;
}

std::string signing_summary(const BuildSigning& signing) {
  switch (signing.state) {
    case BuildSigning::State::unknown:
      // Leaves the switch for the empty string at the end.
      break;
    case BuildSigning::State::unsigned_host:
      return "Builds · unsigned";
    case BuildSigning::State::signed_host:
      return "Builds · signed";
    case BuildSigning::State::refused:
      return "Builds · refused";
  }
  return "";
}

std::string signing_line(const BuildSigning& signing) {
  // Only the unknown and signed states are worded differently here; unsigned and refused share the
  // summary's text.
  if (signing.state == BuildSigning::State::unknown) return "Builds · —";
  if (signing.state == BuildSigning::State::signed_host) return "Builds · signed, key " + signing.fingerprint;
  return signing_summary(signing);
}

namespace {

// The downloads summary, with how the host's coming build stands after it.
std::string with_next_build(std::string summary, const std::string& next_build) {
  // "Downloads · …" with "Next build v1.3 ready" gives "Downloads · … · Next build v1.3 ready"; an
  // empty next build adds no separator.
  return next_build.empty() ? summary : summary + " · " + next_build;
}

}  // namespace

// Every call reads the install's version record again, and each getter locks on its own, so the
// parts can stem from slightly different moments.
TopBar top_bar(const AppState& state, const std::string& auth_status, const std::string& patches_status) {
  return {
      .server = server_summary(auth_status),
      .downloads = with_next_build(downloads_summary(patches_status), state.next_build()),
      .version = version_label(read_local_version(state.game_dir), state.config_snapshot(), state.remote_manifest()),
      .signing = signing_summary(state.build_signing()),
  };
}

}  // namespace qv
