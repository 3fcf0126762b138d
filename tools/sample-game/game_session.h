#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::sample_game {

// What the launcher handed over, from the session switches and the session file together.
struct GameSession {
  std::string player;  // display name, else user name; "" when unknown
  std::string server;
  std::string port;
  enum class Mode { unknown, host, join } mode = Mode::unknown;
  std::filesystem::path session_file;
  std::string session_file_problem;  // "" when the file was read
  bool print_and_exit = false;
};

// Reads the arguments (without the program name): "--kx-session=", "--kx-user=", "--kx-server=",
// "--kx-port=", "--kx-auth=", "--kx-host=1", "--kx-join=1" and "--print-and-exit". A lone "--",
// "--kx-token=" and anything else are ignored; the token is never kept. The session file is the
// "--kx-session=" path, else `default_session_file`. Switches win over the file where both speak.
GameSession read_game_session(const std::vector<std::string>& args, const std::filesystem::path& default_session_file);

// The lines the game shows, in order. Never holds the access token.
std::vector<std::string> describe(const GameSession& session);

}  // namespace qv::sample_game
