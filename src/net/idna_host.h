#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The ASCII form (IDNA, punycode) of a host name typed with letters beyond ASCII ("bücher.example"
// is "xn--bcher-kva.example"; full-width digits and dots are the ASCII ones they stand for), from
// UTF-8 whatever the process's locale; nothing for a name that has none. A name in ASCII comes back
// as it is.
std::optional<std::string> idna_ascii_host(std::string_view utf8_host);

// `url` with its host in that ASCII form, so libcurl never converts it itself (which it does in the
// process's locale, and the command line keeps the "C" one); `url` as it is when its host is ASCII
// already or has no ASCII form, for libcurl to refuse.
std::string url_with_ascii_host(const std::string& url);

}  // namespace qv
