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
  // Keys this host used before; never taken again, even on a statement that vouches for them.
  std::vector<PublicKey> retired{};
  bool operator==(const HostPin&) const = default;
};

// What the launcher holds on to for one key: the highest publication number it signed that was
// accepted, and the SHA-256 of the manifest accepted with it. An older number is a rollback, the
// same number with other bytes a forgery. Kept by key, whatever address it was reached at: a host's
// new key starts a count of its own, so a number that a stolen old key signed holds back nothing
// the host publishes after moving to the new one.
struct KeyCount {
  std::int64_t publication = 0;
  std::string manifest_sha256{};
  bool operator==(const KeyCount&) const = default;
};

// The pins by host (the server address as the player gave it, trimmed and in lower case), and the
// counts by key.
struct KeyPins {
  std::map<std::string, HostPin, std::less<>> hosts{};
  std::map<PublicKey, KeyCount> counts{};
  bool operator==(const KeyPins&) const = default;
};

// The key under which `server_address` is pinned.
std::string pin_host(std::string_view server_address);

// The pins kept in `path`, or nothing when a damaged file was found there.
struct LoadedPins {
  KeyPins pins{};
  // When the file was damaged (not UTF-8, not JSON, not of the expected shape, unreadable): the
  // name it was set aside under ("signing_keys.json.broken", …), or "" when it could not be moved.
  std::optional<std::filesystem::path> set_aside{};
};

// Reads the pins at `path`; a missing file holds none. A file written before the counts were kept
// by key gives each host's count to its key (the higher one where two hosts share a key). A damaged file is renamed
// aside like a damaged configuration file and reported in `set_aside`. Never throws.
LoadedPins load_key_pins(const std::filesystem::path& path);

// The pins kept at `path`, for a look that changes nothing: none when the file is missing or
// damaged (left as it is; the next install deals with it). Never throws.
KeyPins peek_key_pins(const std::filesystem::path& path);

// The pin kept at `path` for `server_address`, for a label: nullopt when there is none, and when
// the file is missing or damaged (left as it is). Never throws.
std::optional<HostPin> pinned_key(const std::filesystem::path& path, std::string_view server_address);

// Writes `pins` to `path` atomically: the hosts, each with its key's count as well (the form that
// launchers before the counts by key read), and the counts by key. Throws Failure with the
// system's message.
void save_key_pins(const std::filesystem::path& path, const KeyPins& pins);

}  // namespace qv
