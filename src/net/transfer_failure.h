#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "net/request_failure.h"

namespace qv {

// The kind of failure of an exchange: "timed out" for a time-out, else libcurl's text for `code`.
// Never libcurl's error buffer, which names the host, port and time taken ("Failed to connect to
// gamebox port 14030 after 401 ms"): digits and words there would pick the wrong sentence when the
// failure is worded for the player.
std::string transport_reason(CURLcode code);

// What CurlTransfer leaves as its error detail when it ends an exchange that kept bringing bytes, too
// few of them (fewer than its least bytes in a stretch, or still coming at its deadline): the host
// answers, but a line this slow is no better than a dead one.
inline constexpr std::string_view SLOW_LINE_DETAIL = "the host is sending very slowly";

// How CurlTransfer's error detail starts when the request's proxy did not answer (proxy.h): the
// detail is then the player's sentence, which transfer_failure keeps.
inline constexpr std::string_view PROXY_FAILURE_START = "The proxy ";

// The failure text of an exchange that libcurl ended with `code`:
// - a URL refused before any connection: libcurl's own message (`detail`, its error buffer);
// - a time-out of a line that was only slow (`detail` SLOW_LINE_DETAIL): "Transfer interrupted: the
//   host is sending very slowly", whether or not the answer had begun;
// - a failure after the answer had begun (a dropped or stalled body): "Transfer interrupted: {reason}";
// - every other failure (nothing answered): "Connection failed: {reason}".
std::string transfer_failure_text(CURLcode code, std::string_view detail, bool answer_began);

// The failure of an exchange that libcurl ended with `code`: its text as above, of the kind
// `unreachable` when nothing answered (a slow line answered) because the host's name did not resolve, the connection
// was refused or the wait for it timed out; of the kind `other` for every other failure.
RequestFailure transfer_failure(CURLcode code, std::string_view detail, bool answer_began);

// Whether asking again cannot mend an exchange that libcurl ended with `code` (and `detail`, its error
// buffer): the same answer would come back. A URL libcurl refuses or whose scheme it does not speak,
// a redirect loop, a reply that is no HTTP, a body encoded or framed wrongly.
bool is_lasting_transfer_failure(CURLcode code, std::string_view detail);

// "HTTP {code}: {detail}" for a refusal whose error body is `body`. {detail} is the body decoded as
// UTF-8 (leading byte-order mark dropped, undecodable bytes replaced by U+FFFD); when that text is a
// JSON object holding `detail`, it is that member instead (a string as is, any other value as
// compact JSON). Its lines (CR LF, CR or LF) stay lines, each after the first indented by two blanks.
std::string status_failure_text(long code, std::string_view body);

}  // namespace qv
