#include <windows.h>
#include <winhttp.h>

#include "core/wide_text.h"
#include "net/system_proxy.h"

namespace qv {
namespace {

std::string taken(LPWSTR text) {
  if (text == nullptr) return "";
  std::string utf8 = wide_to_utf8(text);
  GlobalFree(text);
  return utf8;
}

// The entry for `scheme` of a list such as "http=proxy:80;https=proxy:443", or a lone "proxy:80".
std::string entry_for(const std::string& list, const std::string& scheme) {
  if (list.find('=') == std::string::npos) return list.substr(0, list.find_first_of("; "));
  std::string::size_type start = 0;
  while (start < list.size()) {
    const auto end = std::min(list.find_first_of("; ", start), list.size());
    const std::string entry = list.substr(start, end - start);
    if (entry.starts_with(scheme + "=")) return entry.substr(scheme.size() + 1);
    start = end + 1;
  }
  return "";
}

}  // namespace

SystemProxy system_proxy(std::string_view url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
  taken(config.lpszAutoConfigUrl);
  const std::string list = taken(config.lpszProxy);
  std::string bypass_list = taken(config.lpszProxyBypass);
  std::string proxy = entry_for(list, url.starts_with("https:") ? "https" : "http");
  if (proxy.empty()) return {};
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  // "host1;*.example;<local>" to libcurl's "host1,.example": <local> (names without a dot) has no
  // equivalent there and is left out.
  std::string bypass;
  std::string::size_type start = 0;
  while (start < bypass_list.size()) {
    const auto end = std::min(bypass_list.find_first_of("; ", start), bypass_list.size());
    std::string host = bypass_list.substr(start, end - start);
    if (host.starts_with("*.")) host.erase(0, 1);
    if (!host.empty() && host != "<local>") bypass += (bypass.empty() ? "" : ",") + host;
    start = end + 1;
  }
  return {proxy, bypass};
}

}  // namespace qv
