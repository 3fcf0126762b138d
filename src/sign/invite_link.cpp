#include "sign/invite_link.h"

#include <algorithm>
#include <set>

#include "core/text.h"
#include "sign/fingerprint.h"

namespace qv {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (std::string_view rest = host;;) {
    const auto dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(), [](char c) { return is_alnum(c) || c == '-'; })) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

bool is_ipv6_literal(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  const std::string_view inner = host.substr(1, host.size() - 2);
  return inner.find(':') != std::string_view::npos && inner.size() <= 45 &&
         inner.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
}

// "HOST" or "HOST:PORT" into its parts; nothing when either is not of the link's form.
std::optional<std::pair<std::string, std::optional<int>>> split_address(std::string_view address) {
  std::string_view host = address;
  std::string_view port;
  if (address.starts_with('[')) {
    const auto close = address.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = address.substr(0, close + 1);
    const std::string_view rest = address.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
    if (!rest.empty() && port.empty()) return std::nullopt;
    if (!is_ipv6_literal(host)) return std::nullopt;
  } else {
    const auto colon = address.find(':');
    if (colon != std::string_view::npos) {
      host = address.substr(0, colon);
      port = address.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    if (!is_host_name(host)) return std::nullopt;
  }
  std::optional<int> number;
  if (!port.empty()) {
    if (port.size() > 5 || port.front() == '0' || !std::all_of(port.begin(), port.end(), is_digit)) return std::nullopt;
    number = std::stoi(std::string(port));
    if (*number > 65535) return std::nullopt;
  }
  return std::pair{std::string(host), number};
}

}  // namespace

std::string InviteLink::server_address() const {
  const std::string with_port = port ? host + ":" + std::to_string(*port) : host;
  if (https) return "https://" + with_port;
  return port ? "http://" + with_port : host;
}

bool is_invite_link(std::string_view text) {
  const std::string_view trimmed = trim(text);
  return ascii_lower(trimmed.substr(0, INVITE_LINK_SCHEME.size() + 1)) == std::string(INVITE_LINK_SCHEME) + ":";
}

std::optional<InviteLink> parse_invite_link(std::string_view text) {
  if (text.size() > MAX_INVITE_LINK_BYTES ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; })) {
    return std::nullopt;
  }
  const std::string prefix = std::string(INVITE_LINK_SCHEME) + "://";
  if (ascii_lower(text.substr(0, prefix.size())) != prefix) return std::nullopt;
  std::string_view rest = text.substr(prefix.size());
  const auto query = rest.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  std::string_view address = rest.substr(0, query);
  if (address.ends_with('/')) address.remove_suffix(1);
  const auto parts = split_address(address);
  if (!parts) return std::nullopt;

  InviteLink link{.host = parts->first, .port = parts->second, .fingerprint = {}};
  std::set<std::string, std::less<>> seen;
  for (std::string_view members = rest.substr(query + 1);;) {
    const auto end = members.find('&');
    const std::string_view member = members.substr(0, end);
    const auto equals = member.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = member.substr(0, equals);
    const std::string_view value = member.substr(equals + 1);
    const auto name_char = [](char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || c == '_'; };
    if (name.empty() || name.size() > 32 || !std::all_of(name.begin(), name.end(), name_char) || value.size() > 64 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return is_alnum(c) || c == '-'; }) ||
        !seen.emplace(name).second) {
      return std::nullopt;
    }
    if (name == "scheme") {
      if (value != "http" && value != "https") return std::nullopt;
      link.https = value == "https";
    }
    if (name == "key") {
      const auto fingerprint = normal_fingerprint(value);
      if (!fingerprint) return std::nullopt;
      link.fingerprint = *fingerprint;
    }
    if (end == std::string_view::npos) break;
    members.remove_prefix(end + 1);
  }
  if (link.fingerprint.empty()) return std::nullopt;
  return link;
}

std::optional<std::string> make_invite_link(std::string_view address, std::string_view fingerprint) {
  constexpr std::string_view SECURE = "https://";
  const bool https = address.starts_with(SECURE);
  if (https) address.remove_prefix(SECURE.size());
  const auto parts = split_address(address);
  const auto normal = normal_fingerprint(fingerprint);
  if (!parts || !normal) return std::nullopt;
  std::string link = std::string(INVITE_LINK_SCHEME) + "://" + parts->first;
  if (parts->second) link += ":" + std::to_string(*parts->second);
  link += "/?key=" + *normal;
  if (https) link += "&scheme=https";
  return link;
}

}  // namespace qv
