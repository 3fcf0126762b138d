#include "core/endpoints.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

#include "core/errors.h"
#include "core/text.h"

namespace qv {
namespace {

struct Authority {
  std::string host;
  std::string port;  // empty when none was given
};

// Splits "[user@]host[:port]" or "[user@][v6]:port"; a path, query or fragment after them and the
// user part before them are ignored (the host's services take no credentials in a URL).
Authority split_authority(std::string_view authority) {
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close != std::string_view::npos) {
      std::string_view rest = authority.substr(close + 1);
      std::string port = rest.starts_with(':') ? std::string(rest.substr(1)) : std::string();
      return {std::string(trim(authority.substr(0, close + 1))), port};
    }
  }
  const auto colon = authority.find(':');
  if (colon == std::string_view::npos) return {std::string(trim(authority)), {}};
  return {std::string(trim(authority.substr(0, colon))), std::string(authority.substr(colon + 1))};
}

constexpr long long HIGHEST_PORT = 65535;

// A port as a URL carries it: decimal digits only, from 1 to 65535.
bool is_port_number(std::string_view text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const long long port = std::stoll(std::string(text));
  return port >= 1 && port <= HIGHEST_PORT;
}

// Whether `host` can stand in a URL as it is: a bracketed IPv6 literal (with an optional zone), or
// a name or IPv4 address without blanks and without the characters that end or split a URL's host.
bool is_usable_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.starts_with('[')) {
    if (host.size() < 3 || !host.ends_with(']')) return false;
    std::string_view inner = host.substr(1, host.size() - 2);
    std::string_view zone;
    if (const auto percent = inner.find('%'); percent != std::string_view::npos) {
      zone = inner.substr(percent + 1);
      inner = inner.substr(0, percent);
      if (zone.empty()) return false;
    }
    const auto is_zone_char = [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    };
    return inner.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos &&
           inner.find(':') != std::string_view::npos && std::all_of(zone.begin(), zone.end(), is_zone_char);
  }
  return std::none_of(host.begin(), host.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || std::string_view("\"#%<>?@[\\]^`{|}").find(c) != std::string_view::npos;
  });
}

// Whether a URL's path can stand in the auth URL as it is: no blank or control character, which
// no request could carry.
bool is_usable_path(std::string_view path) {
  return std::none_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

// The game port kept from the record: a whole number from 1 to 65535, else 8788. A number read
// from a hand-edited file may be anything, a float far beyond any integer included.
long long kept_game_port(const Json& record) {
  const auto it = record.find("game_port");
  if (it != record.end()) {
    if (it->is_number_integer()) {
      const long long port = it->get<long long>();
      if (port >= 1 && port <= HIGHEST_PORT) return port;
    } else if (it->is_number_float()) {
      const double port = it->get<double>();
      if (port >= 1 && port <= HIGHEST_PORT && port == std::floor(port)) return static_cast<long long>(port);
    } else if (it->is_string()) {
      const std::string_view text = trim(it->get_ref<const std::string&>());
      if (is_port_number(text)) return std::stoll(std::string(text));
    }
  }
  return default_port("game");
}

// The host and auth URL that `typed` (trimmed, not blank) gives, or nothing when it gives no
// usable endpoint.
struct Derived {
  std::string host;
  std::string auth;
};
std::optional<Derived> derive(std::string_view typed) {
  std::string host;
  std::string auth;
  if (const auto scheme_end = typed.find("://"); scheme_end != std::string_view::npos) {
    // URL form. Only http and https are served; any other scheme is read as http.
    const std::string scheme = ascii_lower(typed.substr(0, scheme_end));
    const std::string_view rest = strip_trailing_slashes(typed.substr(scheme_end + 3));
    const auto path_start = rest.find_first_of("/?#");
    const std::string_view path = path_start == std::string_view::npos || rest[path_start] != '/'
                                      ? std::string_view()
                                      : rest.substr(path_start, rest.find_first_of("?#") - path_start);
    const Authority authority = split_authority(rest);
    host = authority.host;
    if (!is_usable_host(host) || !is_usable_path(path)) return std::nullopt;
    if (contains(typed, "/health")) {
      // A health URL pasted in place of the address: only its host counts.
      auth = "http://" + host + ":" + std::to_string(default_port("auth"));
    } else {
      if (!authority.port.empty() && !is_port_number(authority.port)) return std::nullopt;
      const std::string kept_scheme = scheme == "https" ? "https" : "http";
      const std::string port = authority.port.empty() ? std::to_string(default_port("auth")) : authority.port;
      auth = kept_scheme + "://" + host + ":" + port + std::string(strip_trailing_slashes(path));
    }
  } else {
    // Host form: a port or path typed after the host is dropped.
    host = split_authority(typed).host;
    if (!is_usable_host(host)) return std::nullopt;
    auth = "http://" + host + ":" + std::to_string(default_port("auth"));
  }
  return Derived{host, auth};
}

// The record's auth URL when it is an https URL on `host`: a bare host never takes the scheme, port
// and path away from what a URL-form address gave before (the field is reduced to the host after
// each derivation), so a password that went by TLS never falls back to plain http.
std::optional<std::string> kept_secure_auth(const Json& record, std::string_view host) {
  const auto it = record.find("auth_url");
  if (it == record.end() || !it->is_string()) return std::nullopt;
  const std::string& prior = it->get_ref<const std::string&>();
  if (!ascii_lower(trim(prior)).starts_with("https://") || contains(prior, "/health")) return std::nullopt;
  const auto derived = derive(trim(prior));
  if (!derived || ascii_lower(derived->host) != ascii_lower(host)) return std::nullopt;
  return derived->auth;
}

}  // namespace

int default_port(std::string_view service) {
  for (const auto& [name, port] : DEFAULT_PORTS) {
    if (name == service) return port;
  }
  return 0;
}

std::string host_from_auth_url(std::string_view auth_url) {
  std::string_view text = strip_trailing_slashes(trim(auth_url));
  if (const auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
    text.remove_prefix(scheme_end + 3);
  }
  std::string host = split_authority(text).host;
  return host.empty() ? "127.0.0.1" : host;
}

long long parse_game_port(std::string_view text) {
  std::string_view number = trim(text);
  if (number.empty()) return default_port("game");
  const bool plus = number.front() == '+';
  if (plus) number.remove_prefix(1);
  // from_chars reads a leading '-' itself; a second sign after '+' is refused.
  long long value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (number.empty() || (plus && number.front() == '-') || error != std::errc() ||
      end != number.data() + number.size()) {
    throw Failure("Game port must be a whole number.");
  }
  if (value < 1 || value > HIGHEST_PORT) throw Failure("Game port must be a whole number from 1 to 65535.");
  return value;
}

std::optional<std::string> unusable_server_address(std::string_view address) {
  const std::string_view typed = trim(address);
  if (typed.empty() || derive(typed)) return std::nullopt;
  return "The Server address must be a host name or IP address, with an optional port from 1 to 65535.";
}

Json& apply_server_address(Json& record, std::string_view address) {
  const std::string_view typed = trim(address);
  if (typed.empty()) return record;
  auto derived = derive(typed);
  if (!derived) return record;
  if (typed.find("://") == std::string_view::npos) {
    if (const auto kept = kept_secure_auth(record, derived->host)) derived->auth = *kept;
  }
  const auto& [host, auth] = *derived;

  const long long game_port = kept_game_port(record);
  record["auth_url"] = std::string(strip_trailing_slashes(auth));
  record["game_host"] = host;
  record["game_port"] = game_port;
  record["game_health_url"] = "http://" + host + ":" + std::to_string(default_port("health")) + "/health";
  record["patches_url"] = "http://" + host + ":" + std::to_string(default_port("patches"));
  return record;
}

}  // namespace qv
