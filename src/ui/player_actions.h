#pragma once

#include <filesystem>

#include "app/app_state.h"
#include "app/install_flow.h"
#include "app/reporter.h"
#include "ui/start_up_work.h"

namespace qv {

// The player's actions in the window, over the flows of src/app: each runs on the caller's thread
// (a task's, as the buttons start them through the task runner) and reports through the window's
// reporter. Those that touch Game wait for the start-up's work on it first.
class PlayerActions {
 public:
  // Everything given outlives this object.
  PlayerActions(AppState& state, Reporter& reporter, StartUpWork& start_up)
      : _state(state), _reporter(reporter), _start_up(start_up) {}

  void save_current_config();
  // A sign-in is followed by a quiet connection check, so the top bar shows what the services now say.
  void do_login();
  void do_register();
  std::filesystem::path ensure_game_installed(Force force = Force::no);
  // "Verify game files": checks every installed file and mends what is missing or damaged.
  void repair_game_files();
  void launch(bool host_session);
  // The server field has been left: the endpoints follow the address typed there.
  void sync_from_server_field();

 private:
  AppState& _state;
  Reporter& _reporter;
  StartUpWork& _start_up;
};

}  // namespace qv
