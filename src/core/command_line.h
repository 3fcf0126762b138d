#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace qv {

struct RunLauncher {
  std::filesystem::path config_path;
};

// Print `text` (usage and description) on standard output and end with status 0.
struct ShowHelp {
  std::string text;
};

// Print `text` (usage and the complaint) on the error stream and end with status 2.
struct UsageError {
  std::string text;
};

using CommandLine = std::variant<RunLauncher, ShowHelp, UsageError>;

// The sentence that tells the player where the launcher keeps its files.
std::string data_folder_notice(const std::filesystem::path& data_dir);

// Reads the launcher's arguments (without the program name): "-h"/"--help", and "--config PATH"
// or "--config=PATH" whose default is `default_config`. A relative path is kept relative. The help
// names the folder of `default_config` as where the launcher keeps its files.
CommandLine parse_command_line(const std::vector<std::string>& args, const std::filesystem::path& default_config,
                               const std::string& program_name = "quarnvale-launcher");

}  // namespace qv
