#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/login_state.h"

namespace qv {

// The form's texts that reach the game, as the player left them (after endpoint re-derivation).
struct SessionForm {
  std::string auth_url;
  std::string server_address;
  std::string game_port;
};

// The switch that carries the access token; its value is masked wherever a command line is logged.
inline constexpr std::string_view TOKEN_SWITCH = "--kx-token=";

// The session object handed to the game: product, token, username, display_name (the user name
// when empty), auth_url (no trailing "/"), server_host (trimmed), server_port (the trimmed port as
// a number, 8788 when empty), host_session, class_id, client_renders, server_renders. Throws
// Failure when the port text is not a whole number.
Json session_object(const LoginState& login, const SessionForm& form, bool host_session);

// The session file's content: the file form of `session` with the platform's line breaks.
std::string session_text(const Json& session);

// The session switches: session file, user, token, server, port, auth, host or join, then the
// elements of `client_args_extra` when it is an array (a string as is, any other value as its
// compact JSON text, so a whole number gives its decimal digits).
std::vector<std::string> session_switches(const std::filesystem::path& session_file, const LoginState& login,
                                          const SessionForm& form, bool host_session, const Json& client_args_extra);

// True for a command script (".cmd" or ".bat" in any case), which the command interpreter runs.
bool takes_shell_start(const std::filesystem::path& client);

// The game's command line: the client path, then the switches; a client that is not an Unreal
// client gets "--" before them so the game's own option parser leaves them alone. A command script
// gets its path alone, since it reads the session from the file beside it.
std::vector<std::string> game_command_line(const std::filesystem::path& client, bool unreal,
                                           const std::vector<std::string>& switches);

}  // namespace qv
