#include "cli/run_command.h"

#include <iostream>
#include <sstream>

#include "app/app_state.h"
#include "app/connection_check_flow.h"
#include "app/fields.h"
#include "app/form_values.h"
#include "app/install_flow.h"
#include "app/move_flow.h"
#include "app/play_flow.h"
#include "app/predownload_flow.h"
#include "app/settings_form.h"
#include "app/support_report.h"
#include "app/verify_flow.h"
#include "cli/console.h"
#include "cli/json_reporter.h"
#include "cli/terminal_reporter.h"
#include "core/paths.h"
#include "core/text.h"
#include "net/failure_wording.h"
#include "net/proxy.h"
#include "net/speed_limit.h"
#include "sign/fingerprint.h"
#include "sign/invite_link.h"

namespace qv {
namespace {

constexpr char INTERRUPTED[] = "Interrupted.";

// How a command shows what happens: lines for a person (the reports on the error stream, the
// command's answer on standard output), or JSON lines for a script, all on standard output.
class Front {
 public:
  virtual ~Front() = default;
  virtual Reporter& reporter() = 0;
  // The last text the flow wrote to the value `name`.
  virtual std::string value(std::string_view name) const = 0;
  // A line of the command's answer.
  virtual void output(const std::string& text) = 0;
  // A notice about the launcher's own files, before the command runs.
  virtual void notice(const std::string& text) = 0;
  // The last words a second Ctrl+C leaves on standard output before the process ends; none when the
  // process simply ends as Ctrl+C ends it.
  virtual std::optional<std::string> interrupted_line() const = 0;
  // The end of the command with its exit status; `message` is a failure's, "" when none.
  virtual void end(int status, const std::string& message) = 0;
};

class PersonFront : public Front {
 public:
  PersonFront() : reporter_(std::cerr, error_stream_is_terminal()) {}
  Reporter& reporter() override { return reporter_; }
  std::string value(std::string_view name) const override { return reporter_.value(name); }
  void output(const std::string& text) override {
    reporter_.end_progress_line();
    std::cout << text << '\n' << std::flush;
  }
  void notice(const std::string& text) override { std::cerr << terminal_text(text) << '\n'; }
  std::optional<std::string> interrupted_line() const override { return std::nullopt; }
  void end(int, const std::string& message) override {
    reporter_.end_progress_line();
    if (!message.empty()) std::cerr << terminal_text(message) << '\n' << std::flush;
  }

 private:
  TerminalReporter reporter_;
};

class ScriptFront : public Front {
 public:
  ScriptFront() : reporter_(std::cout) {}
  Reporter& reporter() override { return reporter_; }
  std::string value(std::string_view name) const override { return reporter_.value(name); }
  void output(const std::string& text) override { reporter_.output(text); }
  // A script reads standard output alone: nothing goes to the error stream once the command runs.
  void notice(const std::string& text) override { reporter_.status(text); }
  std::optional<std::string> interrupted_line() const override {
    return json_result_line(EXIT_INTERRUPTED, INTERRUPTED);
  }
  void end(int status, const std::string& message) override { reporter_.result(status, message); }

 private:
  JsonReporter reporter_;
};

void print_check(const VerifyResult& result, Front& front) {
  for (const FileProblem& problem : result.problems) front.output(problem_line(problem));
  front.output(verify_summary(result));
}

// How a flow that threw nothing ended: its exit status, and why when that is a failure.
struct Ending {
  int status = EXIT_DONE;
  std::string message;
};

// --check: unreachable when any service did not answer, failed when one answered with a failure or
// no build is published; the message names every service that is not as it should be.
Ending check_ending(const ConnectionCheck& check) {
  const std::pair<std::optional<FailureKind>, const char*> probes[] = {
      {check.auth, "The auth service"}, {check.game, "The game server"}, {check.patches, "The download service"}};
  Ending ending;
  for (const auto& [probe, service] : probes) {
    if (!probe) continue;
    const bool unreachable = probe == FailureKind::unreachable;
    ending.message += std::string(ending.message.empty() ? "" : " ") + service +
                      (unreachable ? " cannot be reached." : " answered with a failure.");
    if (unreachable) ending.status = EXIT_UNREACHABLE;
    if (ending.status == EXIT_DONE) ending.status = EXIT_FAILED;
  }
  if (ending.status == EXIT_DONE && !check.build_published) {
    ending = {EXIT_FAILED, "The host has not published a game build yet."};
  }
  // An install would refuse what the host serves now: the check ends as that install would.
  if (ending.status == EXIT_DONE && check.signing.state == BuildSigning::State::refused) {
    ending = {exit_status_for(check.signing.refusal_kind), check.signing.refusal};
  }
  return ending;
}

Ending run_flow(const RunLauncher& command, AppState& state, Front& front) {
  Reporter& reporter = front.reporter();
  switch (command.command) {
    case Command::check: {
      const ConnectionCheck check = check_connection(state, reporter);
      const TopBar bar = top_bar(state, front.value(form_value::AUTH_STATUS), front.value(form_value::PATCHES_STATUS));
      front.output(displayable_text(bar.server));
      front.output(displayable_text(bar.downloads));
      front.output(displayable_text(bar.version));
      if (const std::string signing = signing_line(check.signing); !signing.empty()) front.output(signing);
      return check_ending(check);
    }
    case Command::install:
      ensure_game_installed(state, reporter, command.force ? Force::yes : Force::no);
      break;
    case Command::play:
      play(state, reporter, command.host);
      break;
    case Command::verify: {
      const VerifyResult result = verify_game_files(state, reporter);
      print_check(result, front);
      if (result.whole()) break;
      // The summary just printed says how many: the reason does not repeat it.
      return {EXIT_FAILED, "Game files are missing or changed; --repair fetches them again."};
    }
    case Command::repair: {
      // What the check found, then what became of it: a success ends with the repair.
      const auto result = repair_game_files(state, reporter);
      if (result) print_check(*result, front);
      if (!result || !result->whole()) front.output("Game files repaired.");
      break;
    }
    case Command::support_report:
      front.output(save_support_report(state, reporter, command.report_path));
      break;
    case Command::move_game:
      front.output(move_game_files(state, reporter, command.move_target));
      break;
    case Command::predownload:
      switch (predownload_coming_build(state, reporter)) {
        case PredownloadOutcome::no_coming_build:
          front.output("The host has announced no next build.");
          break;
        case PredownloadOutcome::not_current:
          return {EXIT_FAILED, "The game is not up to date: run --install first, then --predownload."};
        case PredownloadOutcome::ready:
          front.output(state.next_build());
          break;
      }
      break;
    case Command::window:
      break;
  }
  return {};
}

// Runs the command; `end_with` shows how it ended and gives the status back.
int run_through(const RunLauncher& command, const std::filesystem::path& data_dir, PlainFields& fields, Front& front) {
  const auto end_with = [&front](int status, const std::string& message) {
    front.end(status, message);
    return status;
  };
  // An invite link stands for its server address and requires its key from the first contact. It
  // is read before anything else, and nothing of a link refused goes anywhere.
  std::optional<std::string> server = command.server;
  std::string linked_fingerprint;
  if (server && is_invite_link(*server)) {
    const auto link = parse_invite_link(trim(*server));
    if (!link) return end_with(EXIT_USAGE, "--server: " + std::string(INVITE_LINK_REFUSAL));
    server = link->server_address();
    linked_fingerprint = link->fingerprint;
  }

  std::optional<std::string> password;
  if (command.command == Command::play) {
    // Taken from the environment in every case, so the game never inherits it.
    password = take_password_from_environment();
    if (command.password_stdin) {
      if (password) {
        return end_with(EXIT_USAGE,
                        "--password-stdin: the environment variable QUARNVALE_PASSWORD holds a password as well; "
                        "give it one way only.");
      }
      password = password_line(std::cin);
      if (!password) return end_with(EXIT_FAILED, "--password-stdin: standard input holds no password line.");
    }
    if (!password) password = ask_password("Password for " + command.user + ": ");
    if (!password) {
      return end_with(EXIT_FAILED,
                      "No password: set the environment variable QUARNVALE_PASSWORD, pipe it in with "
                      "--password-stdin, or run the command in a terminal to be asked for it.");
    }
  }

  std::string given_fingerprint;
  if (command.trust_key) {
    if (const auto problem = fingerprint_problem(*command.trust_key)) {
      return end_with(EXIT_USAGE, "--trust-key: " + *problem);
    }
    given_fingerprint = *normal_fingerprint(*command.trust_key);
  }
  if (!linked_fingerprint.empty()) {
    if (!given_fingerprint.empty() && given_fingerprint != linked_fingerprint) {
      return end_with(EXIT_USAGE, "--trust-key: " + given_fingerprint + " is not the key the invite link names (" +
                                      linked_fingerprint + "); give one of them.");
    }
    given_fingerprint = linked_fingerprint;
  }

  std::optional<std::string> proxy;
  if (command.proxy) {
    proxy = *command.proxy == NO_PROXY_WORD ? "" : *command.proxy;
    if (const auto problem = proxy_problem(*proxy)) return end_with(EXIT_USAGE, "--proxy: " + *problem);
  }

  // Said on every start, so a player looking for config.json finds it.
  if (data_dir != APP_DIR) front.notice(data_folder_notice(data_dir));
  std::optional<AppState> state;
  try {
    state.emplace(command.config_path, data_dir, fields);
    for (const auto& notice : state->start_notices()) {
      std::ostringstream text;
      text << notice;
      front.notice(text.str());
    }
    fields.take_from_config(state->config_snapshot());
    if (command.command == Command::play) {
      fields.set_text(form_value::USER, command.user);
      fields.set_text(form_value::PASSWORD, *password);
      // As the settings' launch options: the play's save checks and keeps them.
      if (command.launch_wrapper) fields.set_text(form_value::LAUNCH_WRAPPER, *command.launch_wrapper);
    }
    if (command.limit_rate) set_download_speed_limit(*command.limit_rate);
    if (proxy) set_proxy(*proxy);
    cancel_on_interrupt(state->cancel, front.interrupted_line());
    state->set_key_trust({.given_fingerprint = given_fingerprint, .trust_new_key = command.trust_new_key});
    if (server) {
      // As if typed into the server field and left: the field's text, then the re-derivation.
      fields.set_text(form_value::SERVER_ADDRESS, *server);
      sync_from_server_field(*state);
    }
    const Ending ending = run_flow(command, *state, front);
    return end_with(ending.status, ending.message);
  } catch (const std::exception& failure) {
    return end_with(state && state->cancel ? EXIT_INTERRUPTED : exit_status_for(failure_kind(failure)),
                    friendly_http_error(failure));
  }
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
    case FailureKind::bad_signature:
      return EXIT_BAD_SIGNATURE;
    case FailureKind::key_changed:
      return EXIT_KEY_CHANGED;
    case FailureKind::unsigned_manifest:
      return EXIT_UNSIGNED;
    case FailureKind::rollback:
      return EXIT_ROLLBACK;
    case FailureKind::damaged_pins:
      return EXIT_DAMAGED_PINS;
    case FailureKind::game_running:
      return EXIT_GAME_RUNNING;
    case FailureKind::stale_manifest:
      return EXIT_STALE_MANIFEST;
    case FailureKind::other:
      break;
  }
  return EXIT_FAILED;
}

int end_before_start(const RunLauncher& command, const std::string& message) {
  if (command.json) {
    std::cout << json_result_line(EXIT_FAILED, message) << std::flush;
  } else {
    std::cerr << terminal_text(message) << '\n' << std::flush;
  }
  return EXIT_FAILED;
}

int show_text(const std::string& text, bool json) {
  if (!json) {
    std::cout << text << std::flush;
    return EXIT_DONE;
  }
  JsonReporter reporter(std::cout);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) reporter.output(line);
  reporter.result(EXIT_DONE, "");
  return EXIT_DONE;
}

int end_with_usage_error(const UsageError& error) {
  if (error.json) {
    std::cout << json_result_line(EXIT_USAGE, error.complaint) << std::flush;
  } else {
    std::cerr << error.text << std::flush;
  }
  return EXIT_USAGE;
}

int run_command(const RunLauncher& command, const std::filesystem::path& data_dir) {
  PlainFields fields;
  if (command.json) {
    ScriptFront front;
    return run_through(command, data_dir, fields, front);
  }
  PersonFront front;
  return run_through(command, data_dir, fields, front);
}

}  // namespace qv
