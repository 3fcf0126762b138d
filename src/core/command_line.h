#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv {

// What the launcher is asked to do: open the window, or run one of the player's flows from the
// command line without a window.
enum class Command { window, check, install, play, verify, repair, support_report, predownload, move_game };

struct RunLauncher {
  std::filesystem::path config_path;
  Command command = Command::window;
  bool force = false;                 // --install --force: reinstall as "Download / Update" does
  bool host = false;                  // --play --host: as "Host / Solo"
  std::string user;                   // --play --user NAME
  bool password_stdin = false;        // --play --password-stdin: the password is standard input's first line
  std::optional<std::string> server;  // --server ADDRESS
  // --open-link [LINK], the last argument: the link the desktop opened the launcher with, for the
  // window; "" when the desktop gave none (started from the menu)
  std::optional<std::string> open_link;
  bool json = false;                     // --json: the command's reports as JSON lines on standard output
  std::optional<std::string> trust_key;  // --trust-key FINGERPRINT: the host's signing key, as the host gave it
  bool trust_new_key = false;            // --trust-new-key: take the host's key in place of the pinned one
  std::filesystem::path report_path;     // --support-report FILE.zip
  std::filesystem::path move_target;     // --move-game FOLDER
  // --limit-rate RATE: bytes a second for this run, 0 for none; absent: the settings' limit
  std::optional<std::int64_t> limit_rate;
  std::optional<std::string> launch_wrapper;
  std::optional<std::string>
      proxy;  // --proxy URL for this run; "none": no proxy  // --play --launch-wrapper "gamemoderun %command%"
};

// The bytes a second of a rate as curl writes it: a number, "." decimals allowed, with an optional
// suffix K, M or G (any case; 1024, 1048576, 1073741824). 0 means none. nullopt for anything else.
std::optional<std::int64_t> parse_rate(std::string_view text);

// Print `text` (usage and description) on standard output and end with status 0; with `json` (the
// arguments hold "--json") as the JSON lines of a command's answer and its result.
struct ShowHelp {
  std::string text;
  bool json = false;
};

// Print `text` (the launcher's name and version) on standard output and end with status 0; with
// `json` as ShowHelp.
struct ShowVersion {
  std::string text;
  bool json = false;
};

// Print `text` (usage and the complaint) on the error stream and end with status 2; with `json`
// (the arguments hold "--json", whatever else is wrong with them) print instead the result line that
// every command under --json ends with, carrying `complaint`.
struct UsageError {
  std::string text;
  std::string complaint;
  bool json = false;
};

using CommandLine = std::variant<RunLauncher, ShowHelp, ShowVersion, UsageError>;

// "{product} launcher {version}", the version being the launcher's own (not the game's).
std::string version_text();

// The sentence that tells the player where the launcher keeps its files.
std::string data_folder_notice(const std::filesystem::path& data_dir);

// Reads the launcher's arguments (UTF-8, without the program name): "-h"/"--help"; "--version";
// "--config PATH" whose default is `default_config` (a relative path is kept relative); at most one
// of "--check", "--install" (with "--force"), "--move-game FOLDER", "--play" (with "--host", "--password-stdin" and the
// required "--user NAME" and "--launch-wrapper OPTIONS"), "--verify", "--repair" and "--support-report FILE";
// "--limit-rate RATE" (parse_rate) with any of them; "--server ADDRESS" with one of them except "--verify"; "--json"
// with any of them. Options with a value also take it joined with "="; an empty value is refused in both spellings. The
// help names the folder of `default_config` as where the launcher keeps its files.
CommandLine parse_command_line(const std::vector<std::string>& args, const std::filesystem::path& default_config,
                               const std::string& program_name = "quarnvale-launcher");

}  // namespace qv
