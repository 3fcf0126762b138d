/*
 * Turns the launcher's switches and session file into one GameSession, then into lines of text.
 * Switches are parsed first, because one of them can name the file to read. The file then fills
 * only the fields still empty or unknown. A Failure while reading it is kept as text in the
 * session, so the switch values survive and describe can show the problem.
 */
#include "game_session.h"

#include <optional>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/json_text.h"

namespace qv::sample_game {
namespace {

// An empty value still counts as a match: "--kx-port=" yields "", not nullopt, so the port stays
// open for the file to fill.
std::optional<std::string> switch_value(const std::string& arg, std::string_view name) {
  if (!arg.starts_with(name)) return std::nullopt;
  return arg.substr(name.size());
}

}  // namespace

GameSession read_game_session(const std::vector<std::string>& args, const std::filesystem::path& default_session_file) {
  GameSession session;
  session.session_file = default_session_file;
  std::string user;
  // When a switch is repeated, the last one wins.
  for (const std::string& arg : args) {
    if (auto value = switch_value(arg, "--kx-session=")) {
      session.session_file = *value;
    } else if (auto value = switch_value(arg, "--kx-user=")) {
      user = *value;
    } else if (auto value = switch_value(arg, "--kx-server=")) {
      session.server = *value;
    } else if (auto value = switch_value(arg, "--kx-port=")) {
      session.port = *value;
    } else if (arg == "--kx-host=1") {
      session.mode = GameSession::Mode::host;
    } else if (arg == "--kx-join=1") {
      session.mode = GameSession::Mode::join;
    } else if (arg == "--print-and-exit") {
      session.print_and_exit = true;
    }
  }

  Json file = Json::object();
  try {
    file = decode_json_body(read_file_bytes(session.session_file));
    if (!file.is_object()) throw Failure("not a JSON object");
  } catch (const Failure& failure) {
    // Drops a decoded value that is not an object, such as an array, since the lookups below need
    // an object.
    file = Json::object();
    session.session_file_problem = failure.what();
  }
  for (const char* key : {"display_name", "username"}) {
    if (session.player.empty()) session.player = member_text(file, key);
  }
  // The user switch is held back until here, so it counts only when the file gave no name.
  if (session.player.empty()) session.player = user;
  if (session.server.empty()) session.server = member_text(file, "server_host");
  if (session.port.empty()) session.port = member_text(file, "server_port");
  // A value that is not a boolean, such as "true" in quotes, leaves the mode unknown.
  if (session.mode == GameSession::Mode::unknown && file.contains("host_session") &&
      file["host_session"].is_boolean()) {
    session.mode = file["host_session"].get<bool>() ? GameSession::Mode::host : GameSession::Mode::join;
  }
  return session;
}

std::vector<std::string> describe(const GameSession& session) {
  // Server and port fall back separately: no server with port 7000 shows as "(unknown):7000".
  const auto or_unknown = [](const std::string& text) { return text.empty() ? std::string("(unknown)") : text; };
  const char* mode = session.mode == GameSession::Mode::host   ? "hosting"
                     : session.mode == GameSession::Mode::join ? "joining"
                                                               : "(unknown)";
  std::string file_line = "Session file: " + session.session_file.string();
  if (!session.session_file_problem.empty()) file_line += " (not read: " + session.session_file_problem + ")";
  return {
      "Quarnvale sample game",
      "Player: " + or_unknown(session.player),
      "Server: " + or_unknown(session.server) + ":" + or_unknown(session.port),
      std::string("Mode: ") + mode,
      file_line,
  };
}

}  // namespace qv::sample_game
