#include "core/endpoints.h"

#include <optional>

#include "core/text.h"

namespace qv {
namespace {

struct Authority {
  std::string host;
  std::string port;  // empty when none was given
};

// Splits "host[:port]" or "[v6]:port"; anything after the host and port is ignored.
Authority split_authority(std::string_view authority) {
  authority = authority.substr(0, authority.find('/'));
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

// The game port kept from the record: a whole number, or 8788 when there is none.
long long kept_game_port(const Json& record) {
  const auto it = record.find("game_port");
  if (it != record.end()) {
    if (it->is_number_integer() && it->get<long long>() != 0) return it->get<long long>();
    if (it->is_number_float() && it->get<double>() != 0.0) return static_cast<long long>(it->get<double>());
    if (it->is_string()) {
      try {
        const long long port = std::stoll(it->get<std::string>());
        if (port != 0) return port;
      } catch (const std::exception&) {
      }
    }
  }
  return default_port("game");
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

Json& apply_server_address(Json& record, std::string_view address) {
  const std::string_view typed = trim(address);
  if (typed.empty()) return record;

  std::string host;
  std::string auth;
  if (const auto scheme_end = typed.find("://"); scheme_end != std::string_view::npos) {
    // URL form. Only http and https are served; any other scheme is read as http.
    const std::string scheme = ascii_lower(typed.substr(0, scheme_end));
    const std::string_view rest = strip_trailing_slashes(typed.substr(scheme_end + 3));
    const auto path_start = rest.find('/');
    const std::string_view path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
    const Authority authority = split_authority(rest);
    host = authority.host;
    if (host.empty()) return record;
    if (contains(typed, "/health")) {
      // A health URL pasted in place of the address: only its host counts.
      auth = "http://" + host + ":" + std::to_string(default_port("auth"));
    } else {
      const std::string kept_scheme = scheme == "https" ? "https" : "http";
      const std::string port = authority.port.empty() ? std::to_string(default_port("auth")) : authority.port;
      auth = kept_scheme + "://" + host + ":" + port + std::string(path);
    }
  } else {
    // Host form: a port or path typed after the host is dropped.
    host = split_authority(typed).host;
    if (host.empty()) return record;
    auth = "http://" + host + ":" + std::to_string(default_port("auth"));
  }

  const long long game_port = kept_game_port(record);
  record["auth_url"] = std::string(strip_trailing_slashes(auth));
  record["game_host"] = host;
  record["game_port"] = game_port;
  record["game_health_url"] = "http://" + host + ":" + std::to_string(default_port("health")) + "/health";
  record["patches_url"] = "http://" + host + ":" + std::to_string(default_port("patches"));
  return record;
}

}  // namespace qv
