#pragma once

#include <filesystem>
#include <string_view>

namespace qv {

inline constexpr std::string_view PRODUCT_NAME = "Quarnvale";
inline constexpr std::string_view SESSION_FILE_NAME = "kx_session.json";
inline constexpr std::string_view LOCAL_VERSION_FILE = "installed_version.json";
inline constexpr std::string_view LAUNCH_LOG_FILE = "launcher_launch.log";

// The folder that holds the running executable, absolute, with links and relative components
// resolved. Falls back to the working directory when the system cannot tell.
std::filesystem::path app_dir();

// The player's own folder for the launcher's files: $XDG_DATA_HOME/quarnvale-launcher, by default
// ~/.local/share/quarnvale-launcher; on Windows %LOCALAPPDATA%\Quarnvale Launcher. Empty when the
// system names no home folder. Not created here.
std::filesystem::path user_data_dir();

// Where the launcher keeps what it owns: `app_dir` when a file can be created there (a portable
// install, or a build run from its folder), else `user_dir`, e.g. for an install in a system folder
// that the player cannot write. An empty `user_dir` leaves `app_dir`.
std::filesystem::path choose_data_dir(const std::filesystem::path& app_dir, const std::filesystem::path& user_dir);

// Makes `data_dir` (and any missing parent) and the working directory, so that a relative path the
// player gives (--config) is taken from it. Throws Failure "Cannot use the data folder {path}:
// {reason}" when either step fails: the launcher would otherwise read and write somewhere else.
void enter_data_dir(const std::filesystem::path& data_dir);

// The launcher's own folders and files, fixed once at start-up. APP_DIR holds the program and what
// ships with it (the example settings, the branding); DATA_DIR holds everything the launcher
// writes: config.json, Game, the launch log, and so the session file beside the client. Plain
// functions take these as parameters so tests can point them elsewhere.
inline const std::filesystem::path APP_DIR = app_dir();
inline const std::filesystem::path DATA_DIR = choose_data_dir(APP_DIR, user_data_dir());
inline const std::filesystem::path GAME_DIR = DATA_DIR / "Game";
inline const std::filesystem::path DEFAULT_CONFIG = DATA_DIR / "config.json";
inline const std::filesystem::path EXAMPLE_CONFIG = APP_DIR / "config.example.json";

}  // namespace qv
