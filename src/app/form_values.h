#pragma once

#include <string_view>

// The names of the 24 values of the form model, shared by the window, which shows them, and the
// player's flows, which read and write them.
namespace qv::form_value {

// Status values: shown by the window, written by it or by reports of the flows.
inline constexpr std::string_view STATUS = "status_var";
inline constexpr std::string_view AUTH_STATUS = "auth_status";
inline constexpr std::string_view GAME_STATUS = "game_status";
inline constexpr std::string_view PATCHES_STATUS = "patches_status";
inline constexpr std::string_view TOP_STATUS = "top_status_var";
inline constexpr std::string_view TOP_DOWNLOADS = "top_downloads_var";
inline constexpr std::string_view LOGGED_IN = "logged_in_var";
inline constexpr std::string_view CLIENT_HINT = "client_hint";
inline constexpr std::string_view PLAY_HINT = "play_hint";
inline constexpr std::string_view ENV_VERSION = "env_version_var";
inline constexpr std::string_view PROGRESS = "progress_var";

// Field values: what the player types and ticks, read and written by the flows directly.
inline constexpr std::string_view SERVER_ADDRESS = "server_address";
inline constexpr std::string_view REMEMBER_SERVER = "remember_server";
inline constexpr std::string_view USER = "user_var";
inline constexpr std::string_view PASSWORD = "pass_var";
inline constexpr std::string_view REMEMBER_USER = "remember_user";
inline constexpr std::string_view CLIENT_EXE = "client_exe";
inline constexpr std::string_view GAME_PORT = "game_port";
inline constexpr std::string_view AUTH_URL = "auth_url";
inline constexpr std::string_view GAME_HEALTH = "game_health";
inline constexpr std::string_view PATCHES_URL = "patches_url";
// The download speed limit in MB a second, as typed; empty: none.
inline constexpr std::string_view DOWNLOAD_SPEED_LIMIT = "download_speed_limit";
// The launch options, as typed: a command line with %command% where the game's goes; empty: none.
inline constexpr std::string_view LAUNCH_WRAPPER = "launch_wrapper";
// The proxy of every request, as the field shows it (proxy_field_text): empty for the system's,
// "none", or a URL, a saved one's password masked.
inline constexpr std::string_view PROXY = "proxy";

}  // namespace qv::form_value
