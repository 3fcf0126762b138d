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

// What the proxy script at `script` says for `url`: WinHTTP fetches and runs it (and keeps it for
// the process's session). False when it cannot, and the settings' fixed proxy applies.
bool proxy_from_script(const std::wstring& script, std::string_view url, std::string& list, std::string& bypass) {
  static const HINTERNET session = WinHttpOpen(L"Quarnvale launcher", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) return false;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.lpszAutoConfigUrl = script.c_str();
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  const std::wstring wide_url = utf8_to_wide(url);
  if (!WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info)) return false;
  list = taken(info.lpszProxy);
  bypass = taken(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) list.clear();
  return true;
}

}  // namespace

SystemProxy system_proxy(std::string_view url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
  const std::string script = taken(config.lpszAutoConfigUrl);
  std::string list = taken(config.lpszProxy);
  std::string bypass_list = taken(config.lpszProxyBypass);
  // A proxy script, where the settings name one, decides before their fixed proxy. Detecting one
  // on the network (WPAD) is left out: on most networks it only waits for a time-out on every request.
  if (!script.empty()) {
    std::string scripted;
    std::string scripted_bypass;
    if (proxy_from_script(utf8_to_wide(script), url, scripted, scripted_bypass)) {
      list = scripted;
      bypass_list = scripted_bypass;
    }
  }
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
