#include "launch/session.h"

#include "core/endpoints.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/text.h"

namespace qv {
namespace {

std::string port_text(const SessionForm& form) {
  const std::string_view typed = trim(form.game_port);
  return typed.empty() ? std::to_string(default_port("game")) : std::string(typed);
}

std::string extra_argument(const Json& element) {
  return element.is_string() ? element.get<std::string>()
                             : element.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Json session_object(const LoginState& login, const SessionForm& form, bool host_session) {
  Json session = Json::object();
  session["product"] = std::string(PRODUCT_NAME);
  session["token"] = login.token;
  session["username"] = login.username;
  session["display_name"] = login.display_name.empty() ? login.username : login.display_name;
  session["auth_url"] = std::string(strip_trailing_slashes(form.auth_url));
  session["server_host"] = std::string(trim(form.server_address));
  session["server_port"] = parse_game_port(form.game_port);
  session["host_session"] = host_session;
  session["class_id"] = "enforcer";
  session["client_renders"] = true;
  session["server_renders"] = false;
  return session;
}

std::string session_text(const Json& session) { return with_platform_newlines(dump_file_form(session)); }

std::vector<std::string> session_switches(const std::filesystem::path& session_file, const LoginState& login,
                                          const SessionForm& form, bool host_session, const Json& client_args_extra) {
  std::vector<std::string> switches = {
      "--kx-session=" + path_to_utf8(session_file),
      "--kx-user=" + login.username,
      std::string(TOKEN_SWITCH) + login.token,
      "--kx-server=" + std::string(trim(form.server_address)),
      "--kx-port=" + port_text(form),
      "--kx-auth=" + std::string(strip_trailing_slashes(form.auth_url)),
      host_session ? "--kx-host=1" : "--kx-join=1",
  };
  if (client_args_extra.is_array()) {
    for (const auto& element : client_args_extra) switches.push_back(extra_argument(element));
  }
  return switches;
}

bool takes_shell_start(const std::filesystem::path& client) {
  const std::string extension = ascii_lower(path_to_utf8(client.extension()));
  return extension == ".cmd" || extension == ".bat";
}

std::vector<std::string> game_command_line(const std::filesystem::path& client, bool unreal,
                                           const std::vector<std::string>& switches) {
  std::vector<std::string> command_line = {path_to_utf8(client)};
  if (takes_shell_start(client)) return command_line;
  if (!unreal) command_line.push_back("--");
  command_line.insert(command_line.end(), switches.begin(), switches.end());
  return command_line;
}

}  // namespace qv
