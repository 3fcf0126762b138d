// The places where work still to be built plugs into LauncherApp. Each seam is called where it
// belongs and does nothing yet; each user action fails with a message that says so.

#include "core/errors.h"
#include "ui/launcher_app.h"

namespace qv {
namespace {

[[noreturn]] void not_available() { throw Failure("Not available yet."); }

}  // namespace

// Will copy the installed build's version from the local version record into the record.
void LauncherApp::_take_installed_version() {}

// Will run the client search and keep what it finds as the record's client_exe.
void LauncherApp::_find_client() {}


// Will write the client hint from the install and the client path, then refresh the play state.
void LauncherApp::_update_client_hint() {}

// Will enable or disable the play buttons and write the play hint from the login state.
void LauncherApp::_refresh_play_state() {}

// Will start the 300 ms timer of the start-up connection check (refresh_status).
void LauncherApp::_schedule_connection_check() {}

// Will condense the three service status values into the top bar and the version label.
void LauncherApp::_sync_top_bar() {}


void LauncherApp::refresh_status() {
  _bg([] { not_available(); });
}

void LauncherApp::do_login() { not_available(); }

void LauncherApp::do_register() { not_available(); }

void LauncherApp::launch(bool /*host_session*/) { not_available(); }

std::filesystem::path LauncherApp::ensure_game_installed(Force /*force*/) { not_available(); }

void LauncherApp::browse_client() { not_available(); }

}  // namespace qv
