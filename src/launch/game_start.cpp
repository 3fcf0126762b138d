#include "launch/game_start.h"

#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/path_text.h"
#include "core/text.h"
#include "install/manifest.h"
#include "launch/launch_log.h"
#include "launch/launch_wrapper.h"
#include "launch/process.h"
#include "launch/session.h"
#include "launch/started_games.h"

namespace qv {
namespace fs = std::filesystem;
namespace {

bool wrapped(const LaunchPlan& plan) { return !trim(plan.wrapper).empty(); }

std::vector<std::string> plan_lines(const LaunchPlan& plan, const std::string& mode) {
  std::vector<std::string> lines{
      "mode=" + mode,
      "exe=" + path_to_utf8(plan.client),
      "cwd=" + path_to_utf8(plan.cwd),
      "game_root=" + path_to_utf8(plan.game_root),
      std::string("unreal=") + (plan.unreal ? "True" : "False"),
      "session=" + path_to_utf8(plan.session_file),
      "args=" + (plan.shell_start ? path_to_utf8(plan.client.filename()) : masked_command_line(plan.command_line)),
  };
  if (wrapped(plan)) lines.push_back("wrapper=" + plan.wrapper);
  return lines;
}

std::unique_ptr<ChildProcess> start_process_for(const LaunchPlan& plan) {
  if (wrapped(plan)) {
    // The process started and watched is the wrapper's program, which starts the game in turn.
    const std::vector<std::string> words =
        wrapped_command_line(plan.wrapper, plan.shell_start ? command_script_words(plan.client) : plan.command_line);
    return start_program(find_program(words.front(), plan.cwd), {words.begin() + 1, words.end()}, plan.cwd);
  }
  if (plan.shell_start) return start_command_script(plan.client, plan.cwd);
  // The head of the command line is the client itself.
  const auto first_argument = plan.command_line.empty() ? plan.command_line.end() : plan.command_line.begin() + 1;
  return start_program(plan.client, {first_argument, plan.command_line.end()}, plan.cwd);
}

std::optional<long long> watch_for_exit(ChildProcess& process, StartWatch watch, const CancelFlag* cancel) {
  const auto deadline = std::chrono::steady_clock::now() + watch.duration;
  std::optional<long long> code = process.exit_code();
  while (!code && std::chrono::steady_clock::now() < deadline && (cancel == nullptr || !cancel->load())) {
    std::this_thread::sleep_for(watch.poll_interval);
    code = process.exit_code();
  }
  return code;
}

std::string early_exit_message(long long code, const fs::path& log_path, const LaunchPlan& plan) {
  std::string message = "The game process started but exited immediately (exit code " + std::to_string(code) +
                        ").\n\nLaunch log:\n" + path_to_utf8(log_path) + "\n";
  if (wrapped(plan)) {
    message += "\nStarted through the launch options: " + plan.wrapper +
               "\n(if the game starts with them empty, they are the cause)\n";
  }
  const fs::path unreal_log = plan.game_root / "Saved" / "Logs" / (std::string(PRODUCT_NAME) + ".log");
  std::error_code error;
  if (fs::exists(unreal_log, error)) message += "\nUnreal log (last run):\n" + path_to_utf8(unreal_log) + "\n";
  message +=
      "\nCommon fixes on the gaming PC:\n"
      "• Install the latest Visual C++ Redistributable (x64)\n"
      "• Confirm a DirectX 11/12 GPU + up-to-date drivers\n"
      "• Click Download / Update game, then try Host / Solo\n";
  return message;
}

}  // namespace

std::string masked_command_line(const std::vector<std::string>& command_line) {
  std::string joined;
  for (const auto& argument : command_line) {
    if (!joined.empty()) joined += ' ';
    joined += argument.starts_with(TOKEN_SWITCH) ? std::string(TOKEN_SWITCH) + "***" : argument;
  }
  return joined;
}

void start_game(const LaunchPlan& plan, const std::function<void()>& save_config,
                const std::function<void(std::string)>& set_status, const fs::path& game_dir, const fs::path& data_dir,
                StartWatch watch, const CancelFlag* cancel) {
  save_config();
  const std::string mode = plan.host_session ? "host listen" : "join";
  set_status("Starting game (" + mode + ")…");
  std::vector<std::string> lines = plan_lines(plan, mode);

  // The last moment a cancel is honoured: past it the game's process exists, and it is let go.
  throw_if_cancelled(cancel);
  std::unique_ptr<ChildProcess> process;
  try {
    process = start_process_for(plan);
  } catch (const SpawnError& error) {
    lines.push_back("spawn_error=" + std::string(error.what()));
    const fs::path log_path = append_launch_log(lines, data_dir);
    throw Failure("Could not start the game: " + std::string(error.what()) + "\n\nDetails logged to:\n" +
                  path_to_utf8(log_path));
  }

  const std::optional<long long> code = watch_for_exit(*process, watch, cancel);
  lines.push_back("pid=" + std::to_string(process->pid()));
  lines.push_back("returncode=" + (code ? std::to_string(*code) : std::string("still_running")));
  const fs::path log_path = append_launch_log(lines, data_dir);
  if (code) throw Failure(early_exit_message(*code, log_path, plan));
  // Noted while the process is still held, so its id is still this game's.
  note_started_game(data_dir, process->pid());

  if (!is_empty_member(read_local_version(game_dir), "stub")) {
    set_status("Stub game started — placeholder window only until the host publishes a real build.");
  } else {
    set_status("Game started (pid " + std::to_string(process->pid()) + ") — look for the game window.");
  }
}

}  // namespace qv
