#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/paths.h"

namespace qv {

// Something the player should know about the settings file, found while loading it.
struct ConfigNotice {
  std::string message;  // the sentence the player reads
  std::string detail;   // for the error stream only: full paths; may be empty. Never the file's content
};

// The message, then the detail on a line of its own when there is one.
std::ostream& operator<<(std::ostream& out, const ConfigNotice& notice);

// A fresh record holding the twelve keys of config.json with their defaults, in file order.
Json default_config();

// Returns the configuration record for the file at `path`, creating the file when it is missing
// (seeded from `example` when that exists). The twelve keys come first, in table order, then any
// further keys in the order first read. A file that exists is not rewritten.
//
// A player is never locked out by a damaged file: a configuration file that is not UTF-8, not JSON
// or not an object is renamed aside (to "config.json.broken", ".broken.1", … never overwriting)
// and a fresh one is made; a damaged seed is skipped; a file that cannot be read or written leaves
// the defaults in memory. Each such problem adds one notice to `notices`.
Json load_config(const std::filesystem::path& path, std::vector<ConfigNotice>* notices = nullptr,
                 const std::filesystem::path& example = EXAMPLE_CONFIG);

// The optional key of config.json that limits what the launcher downloads, in MB a second (1 MB is
// 1048576 bytes); absent, 0 or empty: no limit. A launcher that does not know it keeps it as it is.
inline constexpr std::string_view DOWNLOAD_SPEED_LIMIT_KEY = "download_speed_limit";
// The optional key of config.json that holds the player's launch options, a command line with
// %command% where the game's own goes ("gamemoderun %command%"); absent or blank: none.
inline constexpr std::string_view LAUNCH_WRAPPER_KEY = "launch_wrapper";
// The optional key of config.json that names the proxy of every request: an http://, https:// or
// socks5h:// URL, "" for none; absent: the system's proxy.
inline constexpr std::string_view PROXY_KEY = "proxy";
// The optional key of config.json that says whether the build that leaves Game in an update is kept
// beside it as the base of the next one (a rollback to it then costs no download); absent: kept.
inline constexpr std::string_view KEEP_PREVIOUS_BUILD_KEY = "keep_previous_build";
// Whether `value` (the key's value) keeps the previous build: anything but false or 0 does.
bool keeps_previous_build(const Json& value);
// The least limit taken: slower, a download would look like a line gone dead.
inline constexpr double LEAST_SPEED_LIMIT_MB = 0.1;
// What a limit given for one run (--limit-rate) must be; the settings raise a lower one to the least.
inline constexpr std::string_view SPEED_LIMIT_FLOOR_SENTENCE =
    "Download speed limit must be at least 0.1 MB/s (100K), or 0 for none.";

// The limit that `value` (the key's value, or a typed text) asks for, in bytes a second: 0 for none
// (absent, null, "", 0, or what is no number at or above 0), at least LEAST_SPEED_LIMIT_MB, and none
// for a limit no line reaches (above a million MB a second).
std::int64_t download_speed_limit_of(const Json& value);

// Writes `data` to `path` in the file form, replacing the file atomically. Throws Failure with the
// system's message.
void save_config(const std::filesystem::path& path, const Json& data);

}  // namespace qv
