// The window's fetch ahead of the host's coming build: started while the window is idle, and giving
// way to whatever the player asks for.

#include <QTimer>
#include <chrono>

#include "core/text.h"
#include "install/digest_text.h"
#include "install/install.h"
#include "install/manifest.h"
#include "launch/started_games.h"
#include "ui/launcher_app.h"

namespace qv {
namespace {

// How often an idle window looks whether the game it keeps the line free for has ended.
constexpr std::chrono::seconds GAME_END_LOOK_INTERVAL{5};

}  // namespace

void LauncherApp::_bg(std::function<void()> fn) {
  // Every task reads the server field: a link there is the player's to take first.
  if (!_take_link_in_server_field()) return;
  if (_predownload_running && _tasks.busy()) {
    // The fetch ahead keeps what it fetched and goes on once the player's task, which starts when
    // it has ended, is done.
    _waiting_task = std::move(fn);
    _predownload_tried.reset();
    _tasks.cancel();
    return;
  }
  _tasks.start_task(std::move(fn));
}

void LauncherApp::_after_task() {
  // The runner reports a task's end just before it frees the busy flag: wait for the flag.
  if (_tasks.busy()) {
    QTimer::singleShot(5, root.get(), [this] { _after_task(); });
    return;
  }
  _predownload_running = false;
  if (_waiting_task) {
    auto task = std::move(_waiting_task);
    _waiting_task = nullptr;
    _tasks.start_task(std::move(task));
    return;
  }
  _maybe_predownload();
}

void LauncherApp::_maybe_predownload() {
  if (_tasks.busy()) return;
  const auto manifest = _state.remote_manifest();
  if (!manifest) return;
  const auto coming = upcoming_build(*manifest);
  const std::string wanted = coming ? stated_digest(*coming) : "";
  if (wanted == _predownload_tried) return;
  // With no coming build announced the flow only removes what was fetched for one: at the first
  // look that is one the host withdrew while the launcher was closed, if the download folder keeps any.
  if (!_predownload_tried && wanted.empty() && prefetched_build(_state.game_dir).empty()) {
    _predownload_tried = wanted;
    return;
  }
  // The line is the game's while a game the launcher started runs: look again once it has ended.
  if (started_game_runs(_state.data_dir)) {
    if (_predownload_look_pending) return;
    _predownload_look_pending = true;
    QTimer::singleShot(GAME_END_LOOK_INTERVAL, root.get(), [this] {
      _predownload_look_pending = false;
      _maybe_predownload();
    });
    return;
  }
  _predownload_tried = wanted;
  _predownload_running = true;
  _tasks.start_task([this] { _actions.predownload_coming_build(); });
}

}  // namespace qv
