// A server address as the player types it (the first line of the input) over a configuration
// record (the rest, JSON): apply_server_address either refuses the address with a worded Failure,
// leaves the record as it was, or writes endpoints the rest of the launcher can use as they are.

#include <algorithm>
#include <cctype>
#include <string>

#include "core/endpoints.h"
#include "core/errors.h"
#include "core/text.h"
#include "fuzz_support.h"

using qv::Json;
using qv::fuzzing::require;

namespace {

bool is_bare_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() <= 2 || host.back() != ']') return false;
    // An IPv6 literal, with an optional zone after "%" ("[fe80::1%eth0]"), as libcurl takes it.
    const std::string_view inner = host.substr(1, host.size() - 2);
    const std::string_view address = inner.substr(0, inner.find('%'));
    const std::string_view zone = inner.substr(address.size());
    return std::all_of(address.begin(), address.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }) &&
           (zone.empty() || (zone.size() > 1 && std::all_of(zone.begin() + 1, zone.end(), [](char c) {
                               return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
                             })));
  }
  return std::none_of(host.begin(), host.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f || std::string_view("/\\?#@[]:").find(c) != std::string_view::npos;
  });
}

bool is_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const int port = std::stoi(std::string(digits));
  return port >= 1 && port <= 65535;
}

// An http or https URL without a trailing "/", query or fragment, whose host is bare and whose
// port, when given, is a port number.
bool is_usable_url(const Json& value) {
  if (!value.is_string()) return false;
  std::string_view url = value.get_ref<const std::string&>();
  if (url.starts_with("http://")) {
    url.remove_prefix(7);
  } else if (url.starts_with("https://")) {
    url.remove_prefix(8);
  } else {
    return false;
  }
  if (url.ends_with('/') || url.find_first_of("?# \t\r\n") != std::string_view::npos) return false;
  const std::string_view authority = url.substr(0, url.find('/'));
  const auto port_colon = authority.rfind(':');
  const bool has_port =
      port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos;
  if (!has_port) return is_bare_host(authority);
  return is_bare_host(authority.substr(0, port_colon)) && is_port(authority.substr(port_colon + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = qv::fuzzing::bytes_of(data, size);
  const auto line_end = input.find('\n');
  const std::string_view address = input.substr(0, line_end);
  // What a text field hands over is always UTF-8.
  if (!qv::is_valid_utf8(address)) return 0;
  Json record = Json::object();
  if (line_end != std::string_view::npos) {
    try {
      Json given = qv::decode_json_body(input.substr(line_end + 1));
      if (given.is_object()) record = std::move(given);
    } catch (const qv::Failure&) {
    }
  }

  require(!qv::host_from_auth_url(address).empty(), "a host is always found");
  const Json before = record;
  try {
    qv::apply_server_address(record, address);
  } catch (const qv::Failure&) {
    require(record == before, "a refused address changes nothing");
    return 0;
  }
  if (record == before) return 0;
  require(qv::trim(address) != "", "a blank address changes nothing");
  require(record["game_host"].is_string() && is_bare_host(record["game_host"].get_ref<const std::string&>()),
          "game_host is a bare host");
  require(record["game_port"].is_number_integer() && record["game_port"].get<long long>() >= 1 &&
              record["game_port"].get<long long>() <= 65535,
          "game_port is a port number");
  require(is_usable_url(record["auth_url"]), "auth_url is a usable URL");
  require(is_usable_url(record["game_health_url"]), "game_health_url is a usable URL");
  require(is_usable_url(record["patches_url"]), "patches_url is a usable URL");
  return 0;
}
