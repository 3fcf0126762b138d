#include "app/report_secrets.h"

#include "core/config.h"
#include "net/proxy.h"

#include <algorithm>
#include <array>

#include "core/text.h"

namespace qv {
namespace {

constexpr std::string_view MASK = "***";

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-'; }

bool ends_value(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '"' || c == '\'' || c == ',' || c == ';' ||
         c == '&' || c == '}' || c == ']';
}

void replace_all(std::string& text, std::string_view found, std::string_view by) {
  if (found.empty()) return;
  for (std::size_t at = text.find(found); at != std::string::npos; at = text.find(found, at + by.size())) {
    text.replace(at, found.size(), by);
  }
}

// "token=abc", "--token=abc", "\"password\": \"abc\"", "Secret: abc": the value goes, the name stays.
std::string masked_assignments(const std::string& text) {
  static constexpr std::array<std::string_view, 3> NAMES = {"password", "token", "secret"};
  const std::string lowered = ascii_lower(text);
  std::string out;
  std::size_t copied = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t name_at = std::string::npos;
    std::size_t name_size = 0;
    for (const std::string_view name : NAMES) {
      const std::size_t found = lowered.find(name, at);
      if (found < name_at) {
        name_at = found;
        name_size = name.size();
      }
    }
    if (name_at == std::string::npos) break;
    std::size_t i = name_at + name_size;
    while (i < text.size() && is_name_char(text[i])) ++i;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || (text[i] != '=' && text[i] != ':')) {
      at = name_at + name_size;
      continue;
    }
    ++i;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;
    std::size_t value_end = i;
    while (value_end < text.size() && !ends_value(text[value_end])) ++value_end;
    if (value_end > i && std::string_view(text).substr(i, value_end - i) != MASK) {
      out.append(text, copied, i - copied);
      out += MASK;
      copied = value_end;
    }
    at = value_end > i ? value_end : i;
  }
  out.append(text, copied);
  return out;
}

// The home folder as "~" where it starts a path: followed by a separator, a quote or the end, so that
// "/home/al" leaves "/home/alice" alone.
std::string masked_home(const std::string& text, std::string_view home) {
  while (home.size() > 1 && (home.back() == '/' || home.back() == '\\')) home.remove_suffix(1);
  if (home.size() <= 1) return text;
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(home); at != std::string::npos; at = text.find(home, at + 1)) {
    const std::size_t after = at + home.size();
    if (at < copied || (after < text.size() && text[after] != '/' && text[after] != '\\' && !ends_value(text[after]))) {
      continue;
    }
    out.append(text, copied, at - copied);
    out += '~';
    copied = after;
  }
  out.append(text, copied);
  return out;
}

void collect_secrets(const Json& value, bool secret, std::vector<std::string>& found) {
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) collect_secrets(member, secret || is_secret_name(name), found);
  } else if (value.is_array()) {
    for (const auto& item : value) collect_secrets(item, secret, found);
  } else if (secret && !value.is_null()) {
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    if (!text.empty()) found.push_back(text);
  }
}

}  // namespace

bool is_secret_name(std::string_view name) {
  const std::string lowered = ascii_lower(name);
  return std::ranges::any_of(std::array<std::string_view, 3>{"password", "token", "secret"},
                             [&](std::string_view part) { return lowered.find(part) != std::string::npos; });
}

std::string masked_text(std::string_view text, const ReportSecrets& secrets) {
  std::string out(text);
  // The longest first, so a secret that holds another is masked whole.
  std::vector<std::string> values = secrets.values;
  std::ranges::sort(values, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& value : values) replace_all(out, value, MASK);
  return masked_home(masked_assignments(out), secrets.home);
}

Json masked_settings(const Json& settings, const ReportSecrets& secrets) {
  if (settings.is_object()) {
    Json out = Json::object();
    for (const auto& [name, member] : settings.items()) {
      out[name] = is_secret_name(name) && !member.is_null() ? Json(MASK) : masked_settings(member, secrets);
    }
    return out;
  }
  if (settings.is_array()) {
    Json out = Json::array();
    for (const auto& item : settings) out.push_back(masked_settings(item, secrets));
    return out;
  }
  if (settings.is_string()) return masked_text(settings.get<std::string>(), secrets);
  return settings;
}

std::vector<std::string> secret_values_in(const Json& settings) {
  std::vector<std::string> found;
  collect_secrets(settings, false, found);
  // The proxy's URL may carry its password.
  if (const auto proxy = settings.find(PROXY_KEY);
      settings.is_object() && proxy != settings.end() && proxy->is_string()) {
    if (std::string password = proxy_password(proxy->get<std::string>()); !password.empty()) {
      found.push_back(std::move(password));
    }
  }
  return found;
}

}  // namespace qv
