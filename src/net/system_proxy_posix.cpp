#include <cstdlib>

#include "net/system_proxy.h"

namespace qv {

SystemProxy system_proxy(std::string_view url) {
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
  };
  // libcurl's own order; plain http_proxy only in lower case (HTTP_PROXY can come from a CGI header).
  std::string proxy = url.starts_with("https:") ? variable("https_proxy") : variable("http_proxy");
  if (proxy.empty() && url.starts_with("https:")) proxy = variable("HTTPS_PROXY");
  if (proxy.empty()) proxy = variable("all_proxy");
  if (proxy.empty()) proxy = variable("ALL_PROXY");
  std::string bypass = variable("no_proxy");
  if (bypass.empty()) bypass = variable("NO_PROXY");
  return {proxy, bypass};
}

}  // namespace qv
