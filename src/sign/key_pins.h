#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sign/ed25519.h"

namespace qv {

// The file of pinned keys, kept beside the configuration file.
inline constexpr std::string_view KEY_PINS_FILE_NAME = "signing_keys.json";

// What the launcher holds on to for one host that signs its builds.
struct HostPin {
  PublicKey key{};
  // The highest publication number accepted from this host, and the SHA-256 of the manifest
  // accepted with it: an older number is a rollback, the same number with other bytes a forgery.
  std::int64_t publication = 0;
  std::string manifest_sha256{};
  // Keys this host used before; never taken again, even on a statement that vouches for them.
  std::vector<PublicKey> retired{};
};

// The pins by host (the server address as the player gave it, trimmed and in lower case).
using KeyPins = std::map<std::string, HostPin, std::less<>>;

// The key under which `server_address` is pinned.
std::string pin_host(std::string_view server_address);

// The pins kept in `path`, or nothing when a damaged file was found there.
struct LoadedPins {
  KeyPins pins{};
  // When the file was damaged (not UTF-8, not JSON, not of the expected shape, unreadable): the
  // name it was set aside under ("signing_keys.json.broken", …), or "" when it could not be moved.
  std::optional<std::filesystem::path> set_aside{};
};

// Reads the pins at `path`; a missing file holds none. A damaged file is renamed aside like a
// damaged configuration file and reported in `set_aside`. Never throws.
LoadedPins load_key_pins(const std::filesystem::path& path);

// The pin kept at `path` for `server_address`, for a label: nullopt when there is none, and when
// the file is missing or damaged (left as it is; the next install deals with it). Never throws.
std::optional<HostPin> pinned_key(const std::filesystem::path& path, std::string_view server_address);

// Writes `pins` to `path` atomically. Throws Failure with the system's message.
void save_key_pins(const std::filesystem::path& path, const KeyPins& pins);

}  // namespace qv
