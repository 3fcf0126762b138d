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

// The launcher's own folders and files. Fixed once at start-up; everything the launcher owns lives
// under APP_DIR. Plain functions take these as parameters so tests can point them elsewhere.
inline const std::filesystem::path APP_DIR = app_dir();
inline const std::filesystem::path GAME_DIR = APP_DIR / "Game";
inline const std::filesystem::path DEFAULT_CONFIG = APP_DIR / "config.json";
inline const std::filesystem::path EXAMPLE_CONFIG = APP_DIR / "config.example.json";

}  // namespace qv
