// The install and update flow, and what the window takes from the install when it starts.

#include "core/errors.h"
#include "core/scoped_temp_dir.h"
#include "core/text.h"
#include "install/download.h"
#include "install/install.h"
#include "install/manifest.h"
#include "install/update_plan.h"
#include "launch/discovery.h"
#include "net/failure_wording.h"
#include "ui/launcher_app.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr double ARCHIVE_TIMEOUT = 600.0;

bool exists_quietly(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::exists(fs::path(path), error) && !error;
}

Json member_or_null(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) ? object[key] : Json();
}

}  // namespace

void LauncherApp::_take_installed_version() {
  const Json record = read_local_version(_game_dir);
  if (!is_empty_member(record, "version")) set_config_value("installed_version", record["version"]);
}

void LauncherApp::_find_client() {
  const Json record = read_local_version(_game_dir);
  const std::string found =
      discover_client(_data_dir, member_text(config_snapshot(), "client_exe"), member_text(record, "exe_relative"));
  if (!found.empty()) set_config_value("client_exe", found);
}

Json LauncherApp::fetch_manifest() {
  _sync_from_server_field();
  Json manifest = request_manifest(form.text("patches_url"));
  _set_remote_manifest(manifest);
  return manifest;
}

fs::path LauncherApp::ensure_game_installed(Force force) {
  _sync_from_server_field();
  if (trim(form.text("server_address")).empty()) throw Failure("Enter the Server address your host gave you.");
  set_progress_msg("Checking for game updates…", 0.05);
  const Json manifest = fetch_manifest();

  const Json record = read_local_version(_game_dir);
  const std::string remote_version = member_text(manifest, "version");
  const std::string exe_relative = install_relative_client(manifest);
  const std::string found = discover_client(_data_dir, std::string(trim(form.text("client_exe"))), exe_relative);
  const InstallState state{.force = force == Force::yes,
                           .local_version = is_empty_member(record, "version") ? "" : member_text(record, "version"),
                           .remote_version = remote_version,
                           .found_client = found,
                           .found_client_exists = exists_quietly(found),
                           .record_sha256 = member_or_null(record, "sha256"),
                           .manifest_sha256 = member_or_null(manifest, "sha256")};
  if (is_up_to_date(state)) {
    set_progress_msg("Ready to play", 1.0);
    form.set_text("client_exe", found);
    set_config_value("installed_version", remote_version);
    post([this] { _update_client_hint(); });
    return found;
  }

  const std::string filename = member_text(manifest, "filename");
  const std::int64_t stated = stated_size(manifest);
  set_progress_msg(download_start_text(remote_version, stated), 0.08);
  fs::path client;
  {
    const ScopedTempDir download_dir("qvl-dl-");
    const fs::path local_copy = download_dir.path() / local_archive_name(filename);
    const auto on_bytes = [this, stated](std::int64_t received, std::int64_t total) {
      const DownloadProgress progress = download_progress(received, total, stated);
      set_progress_msg(progress.text, progress.fraction);
    };
    try {
      download_file(archive_url(form.text("patches_url"), filename), local_copy, on_bytes, ARCHIVE_TIMEOUT, &_cancel);
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& failure) {
      throw Failure(friendly_http_error(failure));
    }
    const auto install_progress = [this](const std::string& status, double fraction) {
      set_progress_msg(status, fraction);
    };
    client = install_client_from_zip(
        local_copy, _game_dir, manifest, install_progress,
        [this, &exe_relative] { return discover_client(_data_dir, "", exe_relative); }, &_cancel);
  }

  form.set_text("client_exe", client.string());
  set_config_value("installed_version", remote_version);
  set_config_value("client_exe", client.string());
  save_current_config();
  set_progress_msg("Ready to play", 1.0);
  post([this] { _update_client_hint(); });
  if (!is_empty_member(manifest, "stub")) {
    set_status(
        "Installed stub placeholder — Play still works. Ask the host to publish a real Godot/Unreal build when "
        "ready.");
    post_dialog(DialogKind::information,
                "Game files installed, but this is a stub placeholder — not the full game yet.\n\nYou can still click "
                "Play. Tell the host when you need a real client build.");
  }
  return client;
}

}  // namespace qv
