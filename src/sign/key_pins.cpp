#include "sign/key_pins.h"

#include <algorithm>
#include <system_error>

#include "core/atomic_file.h"
#include "core/damaged_file.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/text.h"
#include "sign/base64.h"
#include "sign/fingerprint.h"

namespace qv {
namespace {

// The file is small: a few hosts a player knows. A larger one is damaged.
constexpr std::uintmax_t MAX_PINS_FILE_BYTES = std::uintmax_t{1} << 20;

struct Damaged {};

PublicKey key_from(const Json& value) {
  if (!value.is_string()) throw Damaged{};
  const auto bytes = from_base64(value.get<std::string>());
  if (!bytes || bytes->size() != PublicKey{}.size()) throw Damaged{};
  PublicKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

KeyCount count_from(const Json& value) {
  const Json publication = value.value("publication", Json());
  if (!publication.is_number_integer() || publication.get<std::int64_t>() < 0) throw Damaged{};
  const Json digest = value.value("manifest_sha256", Json());
  if (!digest.is_string()) throw Damaged{};
  return {publication.get<std::int64_t>(), digest.get<std::string>()};
}

// Keeps the higher of two counts for one key.
void merge_count(KeyPins& pins, const PublicKey& key, KeyCount count) {
  const auto [kept, fresh] = pins.counts.emplace(key, count);
  if (!fresh && count.publication > kept->second.publication) kept->second = std::move(count);
}

KeyPins pins_from(const std::string& bytes) {
  const Json file = decode_json_body(bytes);
  if (!file.is_object()) throw Damaged{};
  const Json hosts = file.value("hosts", Json::object());
  const Json keys = file.value("keys", Json::object());
  if (!hosts.is_object() || !keys.is_object()) throw Damaged{};
  KeyPins pins;
  for (const auto& [key, value] : keys.items()) {
    if (!value.is_object()) throw Damaged{};
    merge_count(pins, key_from(Json(key)), count_from(value));
  }
  for (const auto& [host, value] : hosts.items()) {
    if (!value.is_object()) throw Damaged{};
    HostPin pin;
    pin.key = key_from(value.value("key", Json()));
    const Json retired = value.value("retired_keys", Json::array());
    if (!retired.is_array()) throw Damaged{};
    for (const Json& key : retired) pin.retired.push_back(key_from(key));
    // The host's own count: the only one a file of an earlier launcher holds.
    merge_count(pins, pin.key, count_from(value));
    pins.hosts.emplace(host, std::move(pin));
  }
  return pins;
}

}  // namespace

std::string pin_host(std::string_view server_address) { return ascii_lower(trim(server_address)); }

LoadedPins load_key_pins(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return {};
  try {
    return {pins_from(read_file_bytes(path, MAX_PINS_FILE_BYTES)), std::nullopt};
  } catch (const Damaged&) {
  } catch (const Failure&) {
    // Not UTF-8, not JSON, too large, no regular file: damaged like any other.
  }
  return {{}, set_damaged_file_aside(path, error)};
}

KeyPins peek_key_pins(const std::filesystem::path& path) {
  try {
    return pins_from(read_file_bytes(path, MAX_PINS_FILE_BYTES));
  } catch (const Damaged&) {
  } catch (const Failure&) {
  }
  return {};
}

std::optional<HostPin> pinned_key(const std::filesystem::path& path, std::string_view server_address) {
  const KeyPins pins = peek_key_pins(path);
  const auto found = pins.hosts.find(pin_host(server_address));
  if (found == pins.hosts.end()) return std::nullopt;
  return found->second;
}

void save_key_pins(const std::filesystem::path& path, const KeyPins& pins) {
  const auto count_of = [&](const PublicKey& key) {
    const auto found = pins.counts.find(key);
    return found == pins.counts.end() ? KeyCount{} : found->second;
  };
  Json hosts = Json::object();
  for (const auto& [host, pin] : pins.hosts) {
    Json retired = Json::array();
    for (const PublicKey& key : pin.retired) retired.push_back(to_base64(key));
    const KeyCount count = count_of(pin.key);
    // The fingerprint is for a person reading the file; the key is what counts.
    hosts[host] = Json{{"key", to_base64(pin.key)},
                       {"fingerprint", key_fingerprint(pin.key)},
                       {"publication", count.publication},
                       {"manifest_sha256", count.manifest_sha256},
                       {"retired_keys", retired}};
  }
  Json keys = Json::object();
  for (const auto& [key, count] : pins.counts) {
    keys[to_base64(key)] = Json{{"fingerprint", key_fingerprint(key)},
                                {"publication", count.publication},
                                {"manifest_sha256", count.manifest_sha256}};
  }
  write_file_atomically(path, dump_file_form(Json{{"hosts", hosts}, {"keys", keys}}));
}

}  // namespace qv
