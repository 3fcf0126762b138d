#include <QApplication>
#include <QTimer>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/console.h"
#include "cli/run_command.h"
#include "core/arguments.h"
#include "core/command_line.h"
#include "core/errors.h"
#include "core/local_time.h"
#include "core/paths.h"
#include "ui/launcher_app.h"

int main(int argc, char** argv) {
  qv::read_time_zone_once();
  qv::use_parent_console();
  const qv::CommandLine command = qv::parse_command_line(qv::utf8_arguments(argc, argv), qv::DEFAULT_CONFIG);
  if (const auto* help = std::get_if<qv::ShowHelp>(&command)) return qv::show_text(help->text, help->json);
  if (const auto* version = std::get_if<qv::ShowVersion>(&command)) return qv::show_text(version->text, version->json);
  if (const auto* error = std::get_if<qv::UsageError>(&command)) return qv::end_with_usage_error(*error);

  qv::RunLauncher run = std::get<qv::RunLauncher>(command);
  // The report is written where the player's shell is, not in the data folder entered below.
  if (!run.report_path.empty()) {
    std::error_code ignored;
    run.report_path = std::filesystem::absolute(run.report_path, ignored);
  }
  // Everything the launcher writes goes to its data folder; a relative --config is taken from there.
  try {
    qv::enter_data_dir(qv::DATA_DIR);
  } catch (const qv::Failure& failure) {
    return qv::end_before_start(run, failure.what());
  }

  // A command runs the flow here and ends; it never makes a window or needs a display.
  if (run.command != qv::Command::window) return qv::run_command(run, qv::DATA_DIR);
  // Said on every start, so a player looking for config.json finds it.
  if (qv::DATA_DIR != qv::APP_DIR) std::cerr << qv::data_folder_notice(qv::DATA_DIR) << '\n';

  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  qv::LauncherApp launcher(run.config_path);
  // A link the desktop opened the launcher with is put to the player once the window shows.
  if (run.open_link && !run.open_link->empty()) {
    QTimer::singleShot(0, launcher.window(), [&launcher, &run] { launcher.take_invite_link(*run.open_link); });
  }
  // Returns once the window is closed and a running task has stopped; a task that does not stop
  // within a short while ends the process inside run() instead (LauncherApp::_end_running_task).
  launcher.run();
  return 0;
}
