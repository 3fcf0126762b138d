#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "launch/session.h"

namespace qv {

// Everything the game start needs, prepared before anything is started.
struct LaunchPlan {
  std::filesystem::path client;     // resolved
  std::filesystem::path cwd;        // the client's folder
  std::filesystem::path game_root;  // packaged game root
  bool unreal = false;
  std::filesystem::path session_file;  // the copy beside the client
  std::vector<std::string> command_line;
  bool shell_start = false;
  bool host_session = false;
  // The player's launch options ("gamemoderun %command%"): the game's start, command script or
  // command line, goes in place of %command%. Blank: the game is started itself.
  std::string wrapper;
};

// Prepares the start of `client` for the signed-in player: checks that an Unreal install holds its
// project file, writes the session file beside the client (readable by its owner only, since it
// holds the access token) and, for a packaged build, a copy in the game root whose failure is
// ignored, and builds the command line. Throws Failure when the project file is missing (nothing is
// written then), when the port text is not a whole number, or with the system's message when the
// session file cannot be written.
LaunchPlan prepare_launch(const std::filesystem::path& client, const LoginState& login, const SessionForm& form,
                          const Json& client_args_extra, bool host_session);

}  // namespace qv
