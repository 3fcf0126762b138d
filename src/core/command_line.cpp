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

const char* command_flag(Command command) {
  switch (command) {
    case Command::check:
      return "--check";
    case Command::install:
      return "--install";
    case Command::play:
      return "--play";
    case Command::verify:
      return "--verify";
    case Command::repair:
      return "--repair";
    case Command::support_report:
      return "--support-report";
    case Command::predownload:
      return "--predownload";
    case Command::move_game:
      return "--move-game";
    case Command::window:
      break;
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
  bool user_given = false;
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") return ShowHelp{help_text(usage, default_config), json_asked};
    if (arg == "--version") return ShowVersion{version_text() + "\n", json_asked};
    // The desktop's scheme handler: the link is the one argument after the option, taken whole
    // whatever it looks like, and the last; a link that broke out of its quotes leaves arguments
    // behind and is refused with them.
    // Opened with no link (from the menu, where the desktop drops the link's place), it is the
    // window alone.
    if (arg == "--open-link") {
      if (i + 2 < args.size() || (i + 1 < args.size() && args[i + 1].empty())) {
        return error("argument --open-link: expected the link as the last argument, alone");
      }
      run.open_link = i + 1 < args.size() ? args[i + 1] : "";
      break;
    }

    // An option with a value: "--name VALUE" or "--name=VALUE"; the value may not look like an option.
    std::optional<std::string> value;
    bool takes_value = false;
    for (const std::string_view name : {"--config", "--user", "--server", "--support-report", "--limit-rate",
                                        "--trust-key", "--launch-wrapper", "--proxy", "--move-game"}) {
      const std::string joined = std::string(name) + "=";
      if (arg == name) {
        // A negative rate is a value, refused below for what it is.
        const bool negative_rate = name == "--limit-rate" && i + 1 < args.size() && args[i + 1].size() > 1 &&
                                   args[i + 1][0] == '-' &&
                                   (std::isdigit(static_cast<unsigned char>(args[i + 1][1])) || args[i + 1][1] == '.');
        if (i + 1 >= args.size() || (args[i + 1].starts_with("-") && args[i + 1] != "-" && !negative_rate)) {
          return error("argument " + std::string(name) + ": expected one argument");
        }
        value = args[++i];
      } else if (arg.starts_with(joined)) {
        value = arg.substr(joined.size());
      } else {
        continue;
      }
      // "--name ''" and "--name=" alike: an empty value names nothing.
      if (value->empty()) return error("argument " + std::string(name) + ": expected one argument");
      takes_value = true;
      if (name == "--config") run.config_path = path_from_utf8(*value);
      if (name == "--user") {
        run.user = *value;
        user_given = true;
      }
      if (name == "--server") run.server = *value;
      if (name == "--limit-rate") {
        run.limit_rate = parse_rate(*value);
        if (value->starts_with('-') || (run.limit_rate && *run.limit_rate > 0 && *run.limit_rate < LEAST_RATE)) {
          return error("argument --limit-rate: " + std::string(SPEED_LIMIT_FLOOR_SENTENCE) + " (" + *value + ")");
        }
        if (!run.limit_rate) return error("argument --limit-rate: not a rate: " + *value + " (for example 5M)");
      }
      if (name == "--support-report") {
        if (run.command != Command::window && run.command != Command::support_report) {
          return error("argument --support-report: not allowed with argument " +
                       std::string(command_flag(run.command)));
        }
        run.command = Command::support_report;
        run.report_path = path_from_utf8(*value);
      }
      if (name == "--trust-key") run.trust_key = *value;
      if (name == "--move-game") {
        if (run.command != Command::window && run.command != Command::move_game) {
          return error("argument --move-game: not allowed with argument " + std::string(command_flag(run.command)));
        }
        run.command = Command::move_game;
        run.move_target = path_from_utf8(*value);
      }
      if (name == "--launch-wrapper") run.launch_wrapper = *value;
      if (name == "--proxy") run.proxy = *value;
      break;
    }
    if (takes_value) continue;

    const Command command = arg == "--check"         ? Command::check
                            : arg == "--install"     ? Command::install
                            : arg == "--play"        ? Command::play
                            : arg == "--verify"      ? Command::verify
                            : arg == "--repair"      ? Command::repair
                            : arg == "--predownload" ? Command::predownload
                                                     : Command::window;
    if (command != Command::window) {
      if (run.command != Command::window && run.command != command) {
        return error("argument " + arg + ": not allowed with argument " + command_flag(run.command));
      }
      run.command = command;
    } else if (arg == "--force") {
      run.force = true;
    } else if (arg == "--host") {
      run.host = true;
    } else if (arg == "--json") {
      run.json = true;
    } else if (arg == "--trust-new-key") {
      run.trust_new_key = true;
    } else if (arg == "--password-stdin") {
      run.password_stdin = true;
    } else {
      unknown.push_back(arg);
    }
  }
  if (!unknown.empty()) {
    std::string listed;
    for (const auto& arg : unknown) listed += (listed.empty() ? "" : " ") + arg;
    return error("unrecognized arguments: " + listed);
  }
  if (run.force && run.command != Command::install) return error("argument --force: only with --install");
  if (run.host && run.command != Command::play) return error("argument --host: only with --play");
  if (run.open_link && run.command != Command::window) return error("argument --open-link: only without a command");
  if (run.json && run.command == Command::window) return error("argument --json: only with a command");
  if (run.limit_rate && run.command == Command::window) return error("argument --limit-rate: only with a command");
  if (run.password_stdin && run.command != Command::play) {
    return error("argument --password-stdin: only with --play");
  }
  if (user_given && run.command != Command::play) return error("argument --user: only with --play");
  if (run.proxy && run.command == Command::window) return error("argument --proxy: only with a command");
  if (run.launch_wrapper && run.command != Command::play) return error("argument --launch-wrapper: only with --play");
  if (run.command == Command::play && !user_given) return error("argument --play: needs --user NAME");
  if (run.server && (run.command == Command::window || run.command == Command::verify)) {
    return error("argument --server: only with a command other than --verify");
  }
  const bool installs = run.command == Command::install || run.command == Command::play ||
                        run.command == Command::repair || run.command == Command::predownload;
  if (run.trust_key && !installs) {
    return error("argument --trust-key: only with --install, --play, --repair or --predownload");
  }
  if (run.trust_new_key && !installs) {
    return error("argument --trust-new-key: only with --install, --play, --repair or --predownload");
  }
  return run;
}

}  // namespace qv
