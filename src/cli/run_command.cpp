#include "cli/run_command.h"

#include <iostream>

#include "app/app_state.h"
#include "app/connection_check_flow.h"
#include "app/fields.h"
#include "app/form_values.h"
#include "app/install_flow.h"
#include "app/play_flow.h"
#include "app/settings_form.h"
#include "app/verify_flow.h"
#include "cli/console.h"
#include "cli/terminal_reporter.h"
#include "core/text.h"
#include "net/failure_wording.h"

namespace qv {
namespace {

void print_check(const VerifyResult& result, TerminalReporter& reporter) {
  reporter.end_progress_line();
  for (const FileProblem& problem : result.problems) std::cout << problem_line(problem) << '\n';
  std::cout << verify_summary(result) << '\n' << std::flush;
}

// --check: unreachable when any service did not answer, failed when one answered with a failure or
// no build is published.
int check_status(const ConnectionCheck& check) {
  const std::optional<FailureKind> probes[] = {check.auth, check.game, check.patches};
  for (const auto& probe : probes) {
    if (probe == FailureKind::unreachable) return EXIT_UNREACHABLE;
  }
  for (const auto& probe : probes) {
    if (probe) return EXIT_FAILED;
  }
  return check.build_published ? EXIT_DONE : EXIT_FAILED;
}

// Returns the exit status of a flow that ended without a failure.
int run_flow(const RunLauncher& command, AppState& state, TerminalReporter& reporter) {
  switch (command.command) {
    case Command::check: {
      const ConnectionCheck check = check_connection(state, reporter);
      const TopBar bar =
          top_bar(state, reporter.value(form_value::AUTH_STATUS), reporter.value(form_value::PATCHES_STATUS));
      std::cout << displayable_text(bar.server) << '\n'
                << displayable_text(bar.downloads) << '\n'
                << displayable_text(bar.version) << '\n'
                << std::flush;
      return check_status(check);
    }
    case Command::install:
      ensure_game_installed(state, reporter, command.force ? Force::yes : Force::no);
      break;
    case Command::play:
      play(state, reporter, command.host);
      break;
    case Command::verify: {
      const VerifyResult result = verify_game_files(state, reporter);
      print_check(result, reporter);
      return result.whole() ? EXIT_DONE : EXIT_FAILED;
    }
    case Command::repair:
      print_check(repair_game_files(state, reporter), reporter);
      break;
    case Command::window:
      break;
  }
  return EXIT_DONE;
}

}  // namespace

std::optional<std::string> password_line(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

int exit_status_for(FailureKind kind) {
  switch (kind) {
    case FailureKind::unreachable:
      return EXIT_UNREACHABLE;
    case FailureKind::disk_space:
      return EXIT_NO_DISK_SPACE;
    case FailureKind::damaged_download:
      return EXIT_DAMAGED_DOWNLOAD;
    case FailureKind::busy:
      return EXIT_BUSY;
    case FailureKind::other:
      break;
  }
  return EXIT_FAILED;
}

int run_command(const RunLauncher& command, const std::filesystem::path& data_dir) {
  std::optional<std::string> password;
  if (command.command == Command::play) {
    // Taken from the environment in every case, so the game never inherits it.
    password = take_password_from_environment();
    if (command.password_stdin) {
      if (password) {
        std::cerr << "--password-stdin: the environment variable QUARNVALE_PASSWORD holds a password as well; give "
                     "it one way only.\n";
        return EXIT_USAGE;
      }
      password = password_line(std::cin);
      if (!password) {
        std::cerr << "--password-stdin: standard input holds no password line.\n";
        return EXIT_FAILED;
      }
    }
    if (!password) password = ask_password("Password for " + command.user + ": ");
    if (!password) {
      std::cerr << "No password: set the environment variable QUARNVALE_PASSWORD, pipe it in with "
                   "--password-stdin, or run the command in a terminal to be asked for it.\n";
      return EXIT_FAILED;
    }
  }

  PlainFields fields;
  AppState state(command.config_path, data_dir, fields);
  for (const auto& notice : state.start_notices()) std::cerr << notice << '\n';
  fields.take_from_config(state.config_snapshot());
  if (command.command == Command::play) {
    fields.set_text(form_value::USER, command.user);
    fields.set_text(form_value::PASSWORD, *password);
  }
  cancel_on_interrupt(state.cancel);

  TerminalReporter reporter(std::cerr, error_stream_is_terminal(), fields);
  try {
    if (command.server) {
      // As if typed into the server field and left: the field's text, then the re-derivation.
      fields.set_text(form_value::SERVER_ADDRESS, *command.server);
      sync_from_server_field(state);
    }
    return run_flow(command, state, reporter);
  } catch (const std::exception& failure) {
    reporter.end_progress_line();
    std::cerr << displayable_text(friendly_http_error(failure), LineBreaks::keep) << '\n';
    return state.cancel ? EXIT_INTERRUPTED : exit_status_for(failure_kind(failure));
  }
}

}  // namespace qv
