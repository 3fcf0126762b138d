#pragma once

#include <string>
#include <string_view>

namespace qv {

// The player's system proxy for a request to `url`, as a URL ("" for none) and the hosts reached
// without it, as libcurl's CURLOPT_NOPROXY takes them. On Linux the environment (https_proxy,
// http_proxy, all_proxy and no_proxy, as libcurl reads them); on Windows the user's Internet
// settings (WinHttpGetIEProxyConfigForCurrentUser), their proxy script (PAC) run by WinHTTP for
// `url` where they name one; the network's own detection (WPAD) is not asked.
struct SystemProxy {
  std::string url;
  std::string bypass;
};
SystemProxy system_proxy(std::string_view url);

}  // namespace qv
