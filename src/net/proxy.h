#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace qv {

// The proxy every request of the process goes through. Nothing (the default): the system's
// (system_proxy); "": none, whatever the system says; else a proxy URL (http://, https://,
// socks5h://). Read by every request as it starts, so a change applies from the next one on.
void set_proxy(std::optional<std::string> url);
std::optional<std::string> configured_proxy();

// The word that asks for no proxy, on the command line and in the settings.
inline constexpr std::string_view NO_PROXY_WORD = "none";

// The sentence that refuses `url` as a proxy, or nothing when it can be used: empty (none), or
// http://, https:// or socks5h:// with a host, and no blank or control character.
std::optional<std::string> proxy_problem(std::string_view url);

// The password of the proxy URL `url` ("http://user:password@host"), or "" when it has none.
std::string proxy_password(std::string_view url);

// `url` with its password, if any, written "***".
std::string masked_proxy(std::string_view url);

// The proxy a request to `url` goes through: the configured one, else the system's (empty: none).
std::string proxy_for(std::string_view url);

// Sets on `easy` the proxy of a request to `url` (proxy_for), and the system's list of hosts
// reached without it where it is the system's. A tunnel's CONNECT answer never reaches the header
// callback, so the proxy's headers never pass for the host's.
void apply_proxy(CURL* easy, std::string_view url);

// The sentence for a request that libcurl ended with `code` before any answer began, when its
// proxy (proxy_for `url`) is to blame: "The proxy {proxy} refused to connect to the host (HTTP
// {code})." when it answered the tunnel's CONNECT with `connect_code` (0: none) other than 2xx, "The
// proxy {proxy} did not answer." when it could not be reached or failed its handshake; nothing
// otherwise. The proxy's password is masked.
std::optional<std::string> proxy_failure_text(CURLcode code, std::string_view url, long connect_code);

}  // namespace qv
