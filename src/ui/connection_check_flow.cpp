// The connection check and the top bar it feeds.

#include <QTimer>

#include "core/text.h"
#include "install/manifest.h"
#include "net/connection_check.h"
#include "net/http_json.h"
#include "ui/launcher_app.h"

namespace qv {
namespace {

constexpr double PROBE_TIMEOUT = 4.0;

}  // namespace

void LauncherApp::_schedule_connection_check() {
  QTimer::singleShot(300, root.get(), [this] { refresh_status(); });
}

void LauncherApp::refresh_status() {
  _bg([this] { _check_connection(); });
}

void LauncherApp::_check_connection() {
  _sync_from_server_field();
  const std::string auth_base(strip_trailing_slashes(form.text("auth_url")));
  const std::string health_url(trim(form.text("game_health")));
  std::string patch_base(strip_trailing_slashes(form.text("patches_url")));
  const auto post_text = [this](const char* value, std::string text) {
    post([this, value, text = std::move(text)] { form.set_text(value, text); });
  };

  try {
    const Json health = http_json("GET", auth_base + "/health", std::nullopt, PROBE_TIMEOUT);
    const auto advertised = advertised_patch_base(health);
    post_text("auth_status", auth_online_text(health));
    if (advertised) {
      post_text("patches_url", *advertised);
      patch_base = *advertised;
    }
  } catch (const std::exception& failure) {
    post_text("auth_status", auth_offline_text(failure.what()));
  }

  try {
    post_text("game_status", game_online_text(http_json("GET", health_url, std::nullopt, PROBE_TIMEOUT)));
  } catch (const std::exception&) {
    post_text("game_status", game_offline_text());
  }

  const Json record = read_local_version(_game_dir);
  const std::string local_version = is_empty_member(record, "version") ? "" : member_text(record, "version");
  try {
    Json manifest = http_json("GET", patch_base + "/manifest.json", std::nullopt, PROBE_TIMEOUT);
    std::string text = manifest_text(manifest, local_version);
    // Stored before the text is posted: the top bar that the text refreshes reads it.
    _set_remote_manifest(std::move(manifest));
    post_text("patches_status", std::move(text));
  } catch (const std::exception& failure) {
    post_text("patches_status", manifest_failure_text(failure.what()));
  }

  post([this] { _update_client_hint(); });
  post([this] { _sync_top_bar(); });
  set_status("Connection check finished.");
}

void LauncherApp::_sync_top_bar() {
  form.set_text("top_status_var", server_summary(form.text("auth_status")));
  form.set_text("top_downloads_var", downloads_summary(form.text("patches_status")));
  form.set_text("env_version_var", version_label(read_local_version(_game_dir), config_snapshot(), remote_manifest()));
}

std::optional<Json> LauncherApp::remote_manifest() const {
  std::lock_guard lock(_manifest_mutex);
  return _remote_manifest;
}

void LauncherApp::_set_remote_manifest(Json manifest) {
  std::lock_guard lock(_manifest_mutex);
  _remote_manifest = std::move(manifest);
}

}  // namespace qv
