#include "app/install_flow.h"

#include "app/app_state.h"
#include "app/build_request.h"
#include "app/form_values.h"
#include "app/key_change.h"
#include "app/progress_text.h"
#include "app/reporter.h"
#include "app/settings_form.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/text.h"
#include "install/download/manifest_request.h"
#include "install/index/file_index.h"
#include "install/install.h"
#include "install/install_decision.h"
#include "install/manifest.h"
#include "launch/discovery.h"
#include "launch/started_games.h"
#include "net/connection_check.h"
#include "net/request_failure.h"
#include "sign/manifest_trust.h"
#include "sign/signature_file.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

bool exists_quietly(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::exists(path_from_utf8(path), error) && !error;
}

Json member_or_null(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) ? object[key] : Json();
}

// The patch service's status as a connection check would now find it, with the top bar that
// derives from it: an install or update must not leave "update available" behind.
void show_installed(const Json& manifest, const std::string& version, Reporter& reporter) {
  reporter.write_value(form_value::PATCHES_STATUS, manifest_text(manifest, version));
  reporter.refresh(Refresh::top_bar);
}

static_assert(MAX_MANIFEST_SIGNATURE_BYTES == MAX_SIGNATURE_FILE_BYTES);

// The published build, once the form names a server: "Checking for game updates…".
Json ask_for_published_build(AppState& state, Reporter& reporter) {
  sync_from_server_field(state);
  if (trim(state.fields.text(form_value::SERVER_ADDRESS)).empty()) {
    throw Failure("Enter the Server address your host gave you.");
  }
  reporter.progress_msg("Checking for game updates…", 0.05);
  return fetch_manifest(state, &reporter);
}

// How Game stands beside the published build `manifest`: its record and the client found.
InstallState installed_beside(AppState& state, const Json& manifest, const std::string& exe_relative, Force force) {
  const Json record = read_local_version(state.game_dir);
  const std::string found =
      discover_client(state.data_dir, std::string(trim(state.fields.text(form_value::CLIENT_EXE))), exe_relative);
  return {.force = force == Force::yes,
          .local_version = is_empty_member(record, "version") ? "" : member_text(record, "version"),
          .remote_version = member_text(manifest, "version"),
          .found_client = found,
          .found_client_exists = exists_quietly(found),
          .record_sha256 = member_or_null(record, "sha256"),
          .manifest_sha256 = member_or_null(manifest, "sha256")};
}

// Game is current: the form and the settings take the client found.
void keep_current_install(AppState& state, Reporter& reporter, const Json& manifest, const InstallState& install) {
  show_installed(manifest, install.remote_version, reporter);
  reporter.progress_msg("Ready to play", 1.0);
  state.fields.set_text(form_value::CLIENT_EXE, install.found_client);
  state.set_config_value("installed_version", install.remote_version);
  reporter.refresh(Refresh::client_hint);
}

// Downloads and installs the build `manifest` describes into Game and returns its client's path;
// what the player should know of a whole install is left in `notice`.
fs::path install_published_build(AppState& state, Reporter& reporter, const Json& manifest, const InstallState& install,
                                 const std::string& exe_relative, std::optional<std::set<std::string>> found_damaged,
                                 std::string& notice) {
  const std::int64_t stated = stated_size(manifest);
  // Over an install the file index may leave most of the archive unfetched: its size is no promise.
  const bool may_fetch_changes = !is_empty_member(manifest, INDEX_FILENAME_KEY) && !install.local_version.empty();
  reporter.progress_msg(download_start_text(install.remote_version, may_fetch_changes ? 0 : stated), 0.08);
  // Whether a part of the build is on disk for the next try to go on from.
  bool part_kept = false;
  BuildInstall request = build_request(state, reporter, manifest, part_kept);
  request.on_notice = [&notice](const std::string& text) { notice = text; };
  request.find_elsewhere = [&state, &exe_relative] { return discover_client(state.data_dir, "", exe_relative); };
  // A build a check found damaged is no base for the next update: a file of it may have lost its
  // bytes and kept the size and time its record trusts.
  if (found_damaged) request.previous_build = PreviousBuild::removed;
  request.found_damaged = std::move(found_damaged);
  try {
    return install_build(request);
  } catch (const RequestFailure& failure) {
    throw_fetch_failure(failure, part_kept);
  }
}

// Game holds the new build: the form and the saved settings take its client.
void take_new_install(AppState& state, Reporter& reporter, const Json& manifest, const fs::path& client) {
  const std::string version = member_text(manifest, "version");
  state.fields.set_text(form_value::CLIENT_EXE, path_to_utf8(client));
  state.set_config_value("installed_version", version);
  state.set_config_value("client_exe", path_to_utf8(client));
  save_current_config(state, reporter);
  show_installed(manifest, version, reporter);
  reporter.progress_msg("Ready to play", 1.0);
  reporter.refresh(Refresh::client_hint);
}

// A stub build installs and plays, but is not the game: the player is told so.
void tell_of_stub_build(Reporter& reporter, const Json& manifest) {
  if (is_empty_member(manifest, "stub")) return;
  reporter.status(
      "Installed stub placeholder — Play still works. Ask the host to publish a real Godot/Unreal build when "
      "ready.");
  reporter.dialog(DialogKind::information,
                  "Game files installed, but this is a stub placeholder — not the full game yet.\n\nYou can still "
                  "click Play. Tell the host when you need a real client build.");
}

}  // namespace

void refuse_while_game_runs(const AppState& state) {
  if (started_game_runs(state.data_dir)) throw Failure(GAME_RUNNING_TEXT, FailureKind::game_running);
}

Json fetch_manifest(AppState& state, Reporter* reporter) {
  refuse_unusable_host_key(state.key_trust());
  sync_from_server_field(state);
  // The signature is judged against the key pinned for the server address the player gave, before
  // the manifest is read: whatever it names (the archive's and the index's digests) is then the host's.
  const std::string host = state.fields.text(form_value::SERVER_ADDRESS);
  const KeyTrust trust = state.key_trust();
  ManifestTrust outcome;
  const auto check = [&](std::string_view bytes, const std::optional<std::string>& signature) {
    const ServedManifest served{.host = host, .bytes = bytes, .signature_file = signature};
    try {
      outcome = check_manifest_trust(state.key_pins_path(), served, trust);
    } catch (const KeyChangedFailure& changed) {
      // Without a statement by the pinned key only the player replaces it, having compared the
      // fingerprints with the host's; the key taken is the one shown, over these very bytes.
      const std::optional<bool> take =
          reporter == nullptr
              ? std::nullopt
              : reporter->ask(key_change_question(changed.pinned_fingerprint, changed.served_fingerprint));
      if (!take) throw;
      if (!*take) {
        throw Failure(kept_pinned_key_text(changed.pinned_fingerprint, changed.served_fingerprint),
                      FailureKind::key_changed);
      }
      KeyTrust taken = trust;
      taken.given_fingerprint = changed.served_fingerprint;
      outcome = check_manifest_trust(state.key_pins_path(), served, taken);
    }
  };
  Json manifest;
  try {
    manifest = request_manifest(state.fields.text(form_value::PATCHES_URL), &state.cancel, check);
  } catch (const SignatureFileError&) {
    throw;
  } catch (const Failure& refused) {
    // A signature that does not fit the manifest beside it is what a player sees who fetched the
    // manifest just before the host published anew and its signature just after: asked again, the
    // host serves a pair that belongs together. Nothing was pinned or counted meanwhile.
    if (refused.kind() != FailureKind::bad_signature) throw;
    manifest = request_manifest(state.fields.text(form_value::PATCHES_URL), &state.cancel, check);
  }
  state.set_build_signing(
      outcome.is_signed ? BuildSigning{.state = BuildSigning::State::signed_host, .fingerprint = outcome.fingerprint}
                        : BuildSigning{.state = BuildSigning::State::unsigned_host});
  state.set_remote_manifest(manifest);
  // Said once, when a key is pinned or replaced: a message the player reads and can compare with
  // the fingerprint the host gave, not a status the download's lines overwrite at once.
  if (reporter != nullptr && !outcome.notice.empty()) reporter->dialog(DialogKind::information, outcome.notice);
  return manifest;
}

fs::path ensure_game_installed(AppState& state, Reporter& reporter, Force force,
                               std::optional<std::set<std::string>> found_damaged) {
  if (force == Force::yes) refuse_while_game_runs(state);
  const Json manifest = ask_for_published_build(state, reporter);
  const std::string exe_relative = install_relative_client(manifest);
  const InstallState install = installed_beside(state, manifest, exe_relative, force);
  if (is_up_to_date(install)) {
    keep_current_install(state, reporter, manifest, install);
    return install.found_client;
  }
  refuse_while_game_runs(state);
  std::string notice;
  const fs::path client =
      install_published_build(state, reporter, manifest, install, exe_relative, std::move(found_damaged), notice);
  take_new_install(state, reporter, manifest, client);
  if (!notice.empty()) reporter.status(notice);
  tell_of_stub_build(reporter, manifest);
  return client;
}

}  // namespace qv
