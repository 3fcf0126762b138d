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
      : state_(state), reporter_(reporter), start_up_(start_up) {}

  void save_current_config();
  // A sign-in is followed by a quiet connection check, so the top bar shows what the services now say.
  void do_login();
  void do_register();
  std::filesystem::path ensure_game_installed(Force force = Force::no);
  // "Verify game files": checks every installed file and mends what is missing or damaged.
  void repair_game_files();
  void launch(bool host_session);
  // "Move game files…": moves the game into `target` (Game itself: back beside the launcher).
  void move_game_files(const std::filesystem::path& target);
  // "Save a report for the host…": writes the report to `target` and tells the player where.
  void save_support_report(const std::filesystem::path& target);
  // While the window is idle: fetches the host's coming build ahead (predownload_coming_build). A
  // failure is told in the status line only, never in a dialog; Cancelled goes through.
  void predownload_coming_build();
  // The server field has been left: the endpoints follow the address typed there.
  void sync_from_server_field();

 private:
  AppState& state_;
  Reporter& reporter_;
  StartUpWork& start_up_;
};

}  // namespace qv
