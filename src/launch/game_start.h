#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/paths.h"
#include "launch/launch_plan.h"

namespace qv {

// How long a freshly started game is watched for an immediate exit, and how often it is asked.
struct StartWatch {
  std::chrono::milliseconds duration{2500};
  std::chrono::milliseconds poll_interval{150};
};

// The command line as it may be logged: elements joined by single spaces, unquoted, with the
// token switch's value replaced by "***".
std::string masked_command_line(const std::vector<std::string>& command_line);

// Starts the game that `plan` describes and reports how it went. In order: `save_config` (its
// failure ends everything before anything is started or logged); the status "Starting game
// ({mode})…"; the start itself; the watch; one block in data_dir's launch log. Throws Failure when
// the start fails or the game ends within the watch; otherwise sets the started status (the stub
// text when game_dir's version record marks a stub) and notes the game in data_dir's list of started
// games (started_games.h). The game is then let go, never stopped. The
// access token reaches neither the log nor any message.
//
// `cancel` set by the moment of the start throws Cancelled, with nothing started or logged; set once
// the game's process exists, it only ends the watch early, and the game is reported as started.
void start_game(const LaunchPlan& plan, const std::function<void()>& save_config,
                const std::function<void(std::string)>& set_status, const std::filesystem::path& game_dir = GAME_DIR,
                const std::filesystem::path& data_dir = DATA_DIR, StartWatch watch = {},
                const CancelFlag* cancel = nullptr);

}  // namespace qv
