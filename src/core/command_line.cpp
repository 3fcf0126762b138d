#include "core/command_line.h"

#include "core/path_text.h"
#include "core/paths.h"

namespace qv {

std::string data_folder_notice(const std::filesystem::path& data_dir) {
  return "The launcher keeps its settings (config.json), the game (Game) and the launch log in " +
         path_to_utf8(data_dir) + ".";
}

CommandLine parse_command_line(const std::vector<std::string>& args, const std::filesystem::path& default_config,
                               const std::string& program_name) {
  const std::string usage = "usage: " + program_name + " [-h] [--config CONFIG]\n";
  const auto error = [&](const std::string& complaint) {
    return UsageError{usage + program_name + ": error: " + complaint + "\n"};
  };

  std::filesystem::path config_path = default_config;
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      return ShowHelp{usage + "\n" + std::string(PRODUCT_NAME) +
                      " launcher\n\noptions:\n"
                      "  -h, --help       show this help message and exit\n"
                      "  --config CONFIG  path of the settings file (default: " +
                      path_to_utf8(default_config) + ")\n\n" + data_folder_notice(default_config.parent_path()) + "\n"};
    }
    if (arg == "--config") {
      if (i + 1 >= args.size() || (args[i + 1].starts_with("-") && args[i + 1] != "-")) {
        return error("argument --config: expected one argument");
      }
      config_path = path_from_utf8(args[++i]);
    } else if (arg.starts_with("--config=")) {
      const std::string value = arg.substr(std::string_view("--config=").size());
      if (value.empty()) return error("argument --config: expected one argument");
      config_path = path_from_utf8(value);
    } else {
      unknown.push_back(arg);
    }
  }
  if (!unknown.empty()) {
    std::string listed;
    for (const auto& arg : unknown) listed += (listed.empty() ? "" : " ") + arg;
    return error("unrecognized arguments: " + listed);
  }
  return RunLauncher{config_path};
}

}  // namespace qv
