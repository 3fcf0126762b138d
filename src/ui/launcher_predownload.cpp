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
  if (predownload_running_ && tasks_.busy()) {
    // The fetch ahead keeps what it fetched and goes on once the player's task, which starts when
    // it has ended, is done.
    waiting_task_ = std::move(fn);
    predownload_tried_.reset();
    tasks_.cancel();
    return;
  }
  tasks_.start_task(std::move(fn));
}

void LauncherApp::_after_task() {
  // The runner reports a task's end just before it frees the busy flag: wait for the flag.
  if (tasks_.busy()) {
    QTimer::singleShot(5, root.get(), [this] { _after_task(); });
    return;
  }
  predownload_running_ = false;
  if (waiting_task_) {
    auto task = std::move(waiting_task_);
    waiting_task_ = nullptr;
    tasks_.start_task(std::move(task));
    return;
  }
  _maybe_predownload();
}

void LauncherApp::_maybe_predownload() {
  if (tasks_.busy()) return;
  const auto manifest = state_.remote_manifest();
  if (!manifest) return;
  const auto coming = upcoming_build(*manifest);
  const std::string wanted = coming ? stated_digest(*coming) : "";
  if (wanted == predownload_tried_) return;
  // With no coming build announced the flow only removes what was fetched for one: at the first
  // look that is one the host withdrew while the launcher was closed, if the download folder keeps any.
  if (!predownload_tried_ && wanted.empty() && prefetched_build(state_.game_dir).empty()) {
    predownload_tried_ = wanted;
    return;
  }
  // The line is the game's while a game the launcher started runs: look again once it has ended.
  if (started_game_runs(state_.data_dir)) {
    if (predownload_look_pending_) return;
    predownload_look_pending_ = true;
    QTimer::singleShot(GAME_END_LOOK_INTERVAL, root.get(), [this] {
      predownload_look_pending_ = false;
      _maybe_predownload();
    });
    return;
  }
  predownload_tried_ = wanted;
  predownload_running_ = true;
  tasks_.start_task([this] { actions_.predownload_coming_build(); });
}

}  // namespace qv
