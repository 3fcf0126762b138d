#include "core/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "core/config.h"
#include "core/path_text.h"
#include "core/paths.h"

namespace qv {
namespace {

// A set of commands, one bit each.
using Commands = unsigned;

constexpr Commands one(Command command) { return 1U << static_cast<unsigned>(command); }

constexpr Commands ANY_COMMAND = ~one(Command::window);
constexpr Commands INSTALLING =
    one(Command::install) | one(Command::play) | one(Command::repair) | one(Command::predownload);

// The options that choose a command; the last two take a value.
struct CommandOption {
  std::string_view name;
  Command command;
};

constexpr CommandOption COMMAND_OPTIONS[] = {
    {"--check", Command::check},
    {"--install", Command::install},
    {"--play", Command::play},
    {"--verify", Command::verify},
    {"--repair", Command::repair},
    {"--predownload", Command::predownload},
    {"--support-report", Command::support_report},
    {"--move-game", Command::move_game},
};

// The options that take a value, the command options among them.
constexpr std::string_view VALUE_OPTIONS[] = {"--config",         "--user",       "--server",
                                              "--support-report", "--limit-rate", "--trust-key",
                                              "--launch-wrapper", "--proxy",      "--move-game"};

// The options without a value that are not commands.
struct SwitchOption {
  std::string_view name;
  bool RunLauncher::*member;
};

constexpr SwitchOption SWITCH_OPTIONS[] = {
    {"--force", &RunLauncher::force},
    {"--host", &RunLauncher::host},
    {"--json", &RunLauncher::json},
    {"--trust-new-key", &RunLauncher::trust_new_key},
    {"--password-stdin", &RunLauncher::password_stdin},
};

// Which commands an option goes with, and the words its refusal names them in ("only …"). Checked in this
// order once every argument is read, so the first rule broken is the one named.
struct GoesWith {
  std::string_view name;
  Commands commands;
  std::string_view named;
};

constexpr GoesWith GOES_WITH[] = {
    {"--force", one(Command::install), "with --install"},
    {"--host", one(Command::play), "with --play"},
    {"--open-link", one(Command::window), "without a command"},
    {"--json", ANY_COMMAND, "with a command"},
    {"--limit-rate", ANY_COMMAND, "with a command"},
    {"--password-stdin", one(Command::play), "with --play"},
    {"--user", one(Command::play), "with --play"},
    {"--proxy", ANY_COMMAND, "with a command"},
    {"--launch-wrapper", one(Command::play), "with --play"},
    {"--server", ANY_COMMAND & ~one(Command::verify), "with a command other than --verify"},
    {"--trust-key", INSTALLING, "with --install, --play, --repair or --predownload"},
    {"--trust-new-key", INSTALLING, "with --install, --play, --repair or --predownload"},
};

std::string_view command_name(Command command) {
  for (const CommandOption& option : COMMAND_OPTIONS) {
    if (option.command == command) return option.name;
  }
  return "";
}

std::string help_text(const std::string& usage, const std::filesystem::path& default_config) {
  return usage + "\n" + std::string(PRODUCT_NAME) +
         " launcher\n"
         "\n"
         "Without a command it opens the launcher window. A command runs without a window or a display,\n"
         "shows its progress and messages on the error stream and its answer (the lines described below)\n"
         "once on standard output, and ends with an exit status; when it fails, the reason is printed\n"
         "last, on the error stream.\n"
         "\n"
         "exit statuses:\n"
         "  0    done\n"
         "  1    failed for any reason not listed below\n"
         "  2    wrong arguments\n"
         "  3    the host cannot be reached (no answer from the server address)\n"
         "  4    not enough disk space for the game\n"
         "  5    the download is damaged (checksum mismatch, or no usable game archive)\n"
         "  6    another launcher is installing the game into the same folder right now\n"
         "  7    the host's game description does not match its signature (or the signature file\n"
         "       is damaged or far too large)\n"
         "  8    the host's signing key is not the pinned one, nor the one given with --trust-key\n"
         "  9    the host sent no signature, although its key is pinned or was given\n"
         "  10   the host's game description is older than one already accepted (a rollback)\n"
         "  11   the file of pinned keys was damaged; it was set aside and nothing installed\n"
         "  12   a game the launcher started still runs; close it before updating or repairing\n"
         "  13   the host's game description has expired (or is dated far ahead of this computer's\n"
         "       clock); --play still starts the installed build\n"
         "  130  interrupted with Ctrl+C\n"
         "\n"
         "commands:\n"
         "  --check               check the connection to the host; prints the server and downloads\n"
         "                        summaries and the version, one per line; ends with 0 when every\n"
         "                        service answers and a build is published, 3 when a service cannot\n"
         "                        be reached, 7 to 11 when an install would refuse the host's signed\n"
         "                        game description, 1 otherwise\n"
         "  --install             install the game, or update it to the build the host has published\n"
         "  --install --force     install the published build again, fetching what the installed files\n"
         "                        lack or hold wrongly (all of it where the host publishes no file index)\n"
         "                        (Download / Update)\n"
         "  --play --user NAME    log in as NAME, install when needed and join the host (LAUNCH GAME)\n"
         "  --play --host --user NAME\n"
         "                        the same, hosting the game yourself (Host / Solo)\n"
         "  --verify              check every installed game file; prints one line per missing or\n"
         "                        changed file, then a summary; ends with 0 when all are intact\n"
         "  --repair              the same check, then fetches the missing and changed files again and\n"
         "                        ends with \"Game files repaired.\" (Verify game files)\n"
         "  --support-report FILE write a ZIP for the host to help you with: the launcher's version and\n"
         "                        platform, the settings, the launch log, a connection check, a check of\n"
         "                        the game files and the free disk space; passwords and tokens masked\n"
         "  --predownload         fetch the host's coming build ahead, beside the installed one (which\n"
         "                        must be current), so that it installs at once when the host makes it\n"
         "                        current; the game is not touched; prints \"Next build v… ready\", or\n"
         "                        that the host announced none; ends with 1 when one is announced and\n"
         "                        the installed build is not the host's current one\n"
         "  --move-game FOLDER    move the game's files into FOLDER (new or empty, another disk, say):\n"
         "                        copied, checked, then Game becomes a link to it; FOLDER naming Game\n"
         "                        itself moves them back\n"
         "\n"
         "options:\n"
         "  -h, --help            show this help message and exit\n"
         "  --version             show the launcher's name and version and exit\n"
         "  --config CONFIG       path of the settings file (default: " +
         path_to_utf8(default_config) +
         ")\n"
         "  --server ADDRESS      with any command but --verify: the server address your host gave you,\n"
         "                        as if typed into the Server address field, or the invite link\n"
         "                        (quarnvale://...) it sent, whose key is then required\n"
         "  --open-link [LINK]    the last argument, without a command: open the window with the\n"
         "                        invite link LINK, which it shows and asks about before it takes it\n"
         "                        (how the desktop opens quarnvale:// links)\n"
         "  --limit-rate RATE     with a command: download at most RATE bytes a second in this run\n"
         "                        (5M, 500K; at least 100K; 0 for no limit), instead of the settings'\n"
         "                        limit\n"
         "  --json                with a command: every status, progress, message and the result as\n"
         "                        one JSON object per line on standard output, for scripts; wrong\n"
         "                        arguments too end with the result line (status 2), and --help and\n"
         "                        --version come as output lines and a result\n"
         "  --proxy URL           with a command: the proxy of every request in this run (http://,\n"
         "                        https:// or socks5h://; none for no proxy), instead of the settings'\n"
         "                        proxy or the system's\n"
         "  --launch-wrapper OPTIONS\n"
         "                        with --play: launch options, checked and kept in the settings:\n"
         "                        a command line with %command% where the game's goes\n"
         "                        (--launch-wrapper 'gamemoderun %command%')\n"
         "  --trust-key FINGERPRINT\n"
         "                        with --install, --play, --repair or --predownload: the fingerprint of\n"
         "                        the key the host signs its builds with, as the host gave it to you;\n"
         "                        the host's key must be this one, even at the first contact\n"
         "  --trust-new-key       with --install, --play, --repair or --predownload: accept the host's\n"
         "                        new signing key in place of the pinned one (only once you checked it\n"
         "                        with the host)\n"
         "\n"
         "The password for --play is never given as an argument. It is taken from the environment\n"
         "variable QUARNVALE_PASSWORD, or with --password-stdin from the first line of standard input\n"
         "(echo \"$PW\" | quarnvale-launcher --play --password-stdin --user NAME), or else asked for on\n"
         "the terminal.\n"
         "\n" +
         data_folder_notice(default_config.parent_path()) + "\n";
}

// The settings' least limit in the command line's round figure: 100K, a hair under 0.1 MB/s.
constexpr std::int64_t LEAST_RATE = 100 * 1024;

}  // namespace

std::optional<std::int64_t> parse_rate(std::string_view text) {
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || !std::isfinite(number) || number < 0) return std::nullopt;
  const std::string_view suffix = text.substr(static_cast<std::size_t>(end - text.data()));
  double unit = 1;
  if (suffix == "k" || suffix == "K") {
    unit = 1024.0;
  } else if (suffix == "m" || suffix == "M") {
    unit = 1024.0 * 1024;
  } else if (suffix == "g" || suffix == "G") {
    unit = 1024.0 * 1024 * 1024;
  } else if (!suffix.empty()) {
    return std::nullopt;
  }
  const double bytes = number * unit;
  if (bytes > 1e15) return std::nullopt;
  return static_cast<std::int64_t>(bytes);
}

std::string version_text() { return std::string(PRODUCT_NAME) + " launcher " + QV_LAUNCHER_VERSION; }

std::string data_folder_notice(const std::filesystem::path& data_dir) {
  return "The launcher keeps its settings (config.json), the game (Game) and the launch log in " +
         path_to_utf8(data_dir) + ".";
}

namespace {

// One argument's option name and value: "--name VALUE" (taking the next argument, at `i`) or
// "--name=VALUE". No name for an argument that is no option with a value. A complaint for a value
// missing or empty, or one that looks like an option.
struct ValueArgument {
  std::string_view name;
  std::string value;
  std::optional<std::string> complaint;
};

ValueArgument read_value(const std::vector<std::string>& args, std::size_t& i) {
  const std::string& arg = args[i];
  for (const std::string_view name : VALUE_OPTIONS) {
    const std::string expected = "argument " + std::string(name) + ": expected one argument";
    std::string value;
    if (arg == name) {
      // A negative rate is a value, refused later for what it is.
      const bool negative_rate = name == "--limit-rate" && i + 1 < args.size() && args[i + 1].size() > 1 &&
                                 args[i + 1][0] == '-' &&
                                 (std::isdigit(static_cast<unsigned char>(args[i + 1][1])) || args[i + 1][1] == '.');
      if (i + 1 >= args.size() || (args[i + 1].starts_with("-") && args[i + 1] != "-" && !negative_rate)) {
        return {name, "", expected};
      }
      value = args[++i];
    } else if (arg.starts_with(std::string(name) + "=")) {
      value = arg.substr(name.size() + 1);
    } else {
      continue;
    }
    // "--name ''" and "--name=" alike: an empty value names nothing.
    if (value.empty()) return {name, "", expected};
    return {name, value, std::nullopt};
  }
  return {};
}

// Makes `command` the one asked for; a complaint when another was asked for already.
std::optional<std::string> choose_command(RunLauncher& run, const CommandOption& option) {
  if (run.command != Command::window && run.command != option.command) {
    return "argument " + std::string(option.name) + ": not allowed with argument " +
           std::string(command_name(run.command));
  }
  run.command = option.command;
  return std::nullopt;
}

// Keeps an option's value in `run`; a complaint when the value is refused.
std::optional<std::string> keep_value(RunLauncher& run, std::string_view name, const std::string& value) {
  if (name == "--config") run.config_path = path_from_utf8(value);
  if (name == "--user") run.user = value;
  if (name == "--server") run.server = value;
  if (name == "--limit-rate") {
    run.limit_rate = parse_rate(value);
    if (value.starts_with('-') || (run.limit_rate && *run.limit_rate > 0 && *run.limit_rate < LEAST_RATE)) {
      return "argument --limit-rate: " + std::string(SPEED_LIMIT_FLOOR_SENTENCE) + " (" + value + ")";
    }
    if (!run.limit_rate) return "argument --limit-rate: not a rate: " + value + " (for example 5M)";
  }
  if (name == "--support-report") run.report_path = path_from_utf8(value);
  if (name == "--trust-key") run.trust_key = value;
  if (name == "--move-game") run.move_target = path_from_utf8(value);
  if (name == "--launch-wrapper") run.launch_wrapper = value;
  if (name == "--proxy") run.proxy = value;
  return std::nullopt;
}

// Reads one argument at `i` (and its value after it) into `run`, noting its option in `given`;
// an argument it does not know goes to `unknown`. A complaint for an argument refused at once.
std::optional<std::string> read_argument(const std::vector<std::string>& args, std::size_t& i, RunLauncher& run,
                                         std::vector<std::string_view>& given, std::vector<std::string>& unknown) {
  const std::string& arg = args[i];
  std::string_view name = arg;
  if (const ValueArgument value = read_value(args, i); !value.name.empty()) {
    if (value.complaint) return value.complaint;
    name = value.name;
    for (const CommandOption& option : COMMAND_OPTIONS) {
      if (option.name != name) continue;
      if (auto complaint = choose_command(run, option)) return complaint;
    }
    if (auto complaint = keep_value(run, name, value.value)) return complaint;
  } else if (const auto* option = std::find_if(std::begin(COMMAND_OPTIONS), std::end(COMMAND_OPTIONS),
                                               [&](const CommandOption& o) { return o.name == arg; });
             option != std::end(COMMAND_OPTIONS)) {
    if (auto complaint = choose_command(run, *option)) return complaint;
  } else if (const auto* option = std::find_if(std::begin(SWITCH_OPTIONS), std::end(SWITCH_OPTIONS),
                                               [&](const SwitchOption& o) { return o.name == arg; });
             option != std::end(SWITCH_OPTIONS)) {
    run.*option->member = true;
  } else {
    unknown.push_back(arg);
    return std::nullopt;
  }
  given.push_back(name);
  return std::nullopt;
}

// The first option given with a command it does not go with, as a complaint.
std::optional<std::string> misplaced_option(const RunLauncher& run, const std::vector<std::string_view>& given) {
  for (const GoesWith& rule : GOES_WITH) {
    if ((rule.commands & one(run.command)) != 0) continue;
    if (std::find(given.begin(), given.end(), rule.name) == given.end()) continue;
    return "argument " + std::string(rule.name) + ": only " + std::string(rule.named);
  }
  if (run.command == Command::play && std::find(given.begin(), given.end(), "--user") == given.end()) {
    return "argument --play: needs --user NAME";
  }
  return std::nullopt;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args, const std::filesystem::path& default_config,
                               const std::string& program_name) {
  const std::string usage = "usage: " + program_name +
                            " [-h] [--version] [--config CONFIG] [--server ADDRESS] [--json]\n"
                            "       [--limit-rate RATE] [--proxy URL] [--trust-key FINGERPRINT] [--trust-new-key]\n"
                            "       [--check | --install [--force] |\n"
                            "        --play [--host] [--password-stdin] [--launch-wrapper OPTIONS] --user NAME |\n"
                            "        --verify | --repair | --support-report FILE | --predownload |\n"
                            "        --move-game FOLDER]\n";
  const bool json_asked = std::find(args.begin(), args.end(), "--json") != args.end();
  const auto error = [&](const std::string& complaint) {
    return UsageError{usage + program_name + ": error: " + complaint + "\n", complaint, json_asked};
  };

  RunLauncher run;
  run.config_path = default_config;
  std::vector<std::string_view> given;
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-h" || args[i] == "--help") return ShowHelp{help_text(usage, default_config), json_asked};
    if (args[i] == "--version") return ShowVersion{version_text() + "\n", json_asked};
    // The desktop's scheme handler: the link is the one argument after the option, taken whole
    // whatever it looks like, and the last; a link that broke out of its quotes leaves arguments
    // behind and is refused with them.
    // Opened with no link (from the menu, where the desktop drops the link's place), it is the
    // window alone.
    if (args[i] == "--open-link") {
      if (i + 2 < args.size() || (i + 1 < args.size() && args[i + 1].empty())) {
        return error("argument --open-link: expected the link as the last argument, alone");
      }
      run.open_link = i + 1 < args.size() ? args[i + 1] : "";
      given.push_back("--open-link");
      break;
    }
    if (auto complaint = read_argument(args, i, run, given, unknown)) return error(*complaint);
  }
  if (!unknown.empty()) {
    std::string listed;
    for (const auto& arg : unknown) listed += (listed.empty() ? "" : " ") + arg;
    return error("unrecognized arguments: " + listed);
  }
  if (auto complaint = misplaced_option(run, given)) return error(*complaint);
  return run;
}

}  // namespace qv
