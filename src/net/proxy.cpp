#include "net/proxy.h"

#include <mutex>

#include "net/system_proxy.h"

namespace qv {
namespace {

std::mutex proxy_mutex;
std::optional<std::string> proxy_setting;

// Where the password of "scheme://user:password@host…" starts and ends, if it has one.
std::optional<std::pair<std::size_t, std::size_t>> password_span(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const auto authority_start = scheme_end + 3;
  const auto authority_end = std::min(url.find('/', authority_start), url.size());
  const auto at = url.rfind('@', authority_end);
  if (at == std::string_view::npos || at < authority_start) return std::nullopt;
  const auto colon = url.find(':', authority_start);
  if (colon == std::string_view::npos || colon > at) return std::nullopt;
  return std::pair{colon + 1, at};
}

}  // namespace

void set_proxy(std::optional<std::string> url) {
  std::lock_guard lock(proxy_mutex);
  proxy_setting = std::move(url);
}

std::optional<std::string> configured_proxy() {
  std::lock_guard lock(proxy_mutex);
  return proxy_setting;
}

std::optional<std::string> proxy_problem(std::string_view url) {
  if (url.empty()) return std::nullopt;
  const std::string sentence =
      "The proxy must be a URL starting with http://, https:// or socks5h:// and naming its host "
      "(http://proxy.example:3128), or empty for none.";
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return sentence;
  }
  for (const std::string_view scheme : {"http://", "https://", "socks5h://"}) {
    if (!url.starts_with(scheme)) continue;
    std::string_view authority = url.substr(scheme.size());
    authority = authority.substr(0, authority.find('/'));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty() || authority.front() == ':') return sentence;
    return std::nullopt;
  }
  return sentence;
}

std::string proxy_password(std::string_view url) {
  const auto span = password_span(url);
  return span ? std::string(url.substr(span->first, span->second - span->first)) : std::string();
}

std::string masked_proxy(std::string_view url) {
  const auto span = password_span(url);
  if (!span || span->first == span->second) return std::string(url);
  return std::string(url.substr(0, span->first)) + "***" + std::string(url.substr(span->second));
}

std::string proxy_for(std::string_view url) {
  if (const auto configured = configured_proxy()) return *configured;
  return system_proxy(url).url;
}

void apply_proxy(CURL* easy, std::string_view url) {
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (const auto configured = configured_proxy()) {
    // "" turns off libcurl's own reading of the environment too.
    curl_easy_setopt(easy, CURLOPT_PROXY, configured->c_str());
    return;
  }
  const SystemProxy system = system_proxy(url);
  curl_easy_setopt(easy, CURLOPT_PROXY, system.url.c_str());
  if (!system.bypass.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, system.bypass.c_str());
}

std::optional<std::string> proxy_failure_text(CURLcode code, std::string_view url, long connect_code) {
  const bool refused_tunnel = connect_code != 0 && connect_code / 100 != 2;
  const bool proxy_side = code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_PROXY || code == CURLE_COULDNT_CONNECT;
  if (!refused_tunnel && !proxy_side) return std::nullopt;
  const std::string proxy = proxy_for(url);
  if (proxy.empty()) return std::nullopt;
  const std::string what = refused_tunnel
                               ? " refused to connect to the host (HTTP " + std::to_string(connect_code) + ")."
                               : std::string(" did not answer.");
  return "The proxy " + masked_proxy(proxy) + what + " Check the proxy setting, or set it to " +
         std::string(NO_PROXY_WORD) + " to connect directly.";
}

}  // namespace qv
