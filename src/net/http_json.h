#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/json_text.h"

namespace qv {

// The largest body `http_json` reads. The host's answers are small JSON documents; a larger body is
// refused rather than held in memory whole.
inline constexpr std::size_t MAX_JSON_BODY_BYTES = std::size_t{4} << 20;

// How many times the time-out on each wait a whole exchange may take, however steadily the server
// trickles its answer.
inline constexpr double WHOLE_EXCHANGE_TIMEOUTS = 3.0;

// Sends one JSON request and returns the answer's JSON object. Blocks until the exchange ends, on a
// connection of its own; `timeout` (seconds) bounds the connection attempt and each wait for data,
// and WHOLE_EXCHANGE_TIMEOUTS times it the whole exchange (a time-out like any other). Throws
// Cancelled within a fraction of a second once `cancel` is set.
//
// Sends "Accept: application/json"; a payload, even an empty object, goes as its one-line form with
// "Content-Type: application/json", and without one no body is sent at all. A status from 200 to 299
// is a success: an empty body gives an empty object, any other body is decoded by decode_json_body.
//
// Request failures (RequestFailure), which the failure wording turns into the player's sentence:
// - "HTTP {code}: {detail}" for any other final status (see status_failure_text);
// - "Connection failed: {reason}" when nothing answered ("timed out" for a time-out);
// - "Transfer interrupted: {reason}" for a body that breaks off or stalls after the answer began
//   ("timed out" for a stall; "the host is sending very slowly" for an answer still trickling in at
//   the whole exchange's deadline, begun or not, and for one whose status line and headers had begun
//   to come but did not end within the time-out), and libcurl's own message for a URL it refuses
//   before connecting;
// - "Invalid JSON from {url}: {error}" for a success body that is not JSON (NotJsonAnswer).
// Failures that reach the player as they stand (Failure):
// - "Unexpected answer from {url}: expected a JSON object, got {type}" for JSON that is not an object;
// - "The server's answer is too large (more than 4 MiB)." for a success body past
//   MAX_JSON_BODY_BYTES (a refusal's detail is cut off there instead);
// - the TextDecodingError of a body that is not UTF-8.
Json http_json(std::string_view method, const std::string& url, const std::optional<Json>& payload = std::nullopt,
               double timeout = 8.0, const CancelFlag* cancel = nullptr);

// http_json's POST of `payload` for a request that carries the player's password: a redirect is
// followed only to the URL's own scheme, host and port, so the user name and password never go on
// to another server; any other redirect fails with Failure and the player's sentence.
Json post_credentials(const std::string& url, const Json& payload, double timeout, const CancelFlag* cancel);

// The answer to one GET as it came: its final status and at most `max_bytes` of its body.
struct RawAnswer {
  long status = 0;
  std::string body{};
  bool too_large = false;  // more than `max_bytes` came; the exchange was ended there
};

// Sends one GET and returns its answer whatever the status, for a caller that needs the body's exact
// bytes (a signature covers them) or tells a missing file from a refusal. Bounded in time as
// http_json is; a transport failure throws as there, and Cancelled once `cancel` is set.
RawAnswer http_get_raw(const std::string& url, double timeout, std::size_t max_bytes,
                       const CancelFlag* cancel = nullptr);

// The JSON object of a GET's answer as http_json returns it: its failures for a refusing status, a
// body past the cap (`too_large`) and a body that is no JSON object.
Json json_of_answer(const RawAnswer& answer, const std::string& url);

// A success body as http_json returns it: an empty body gives an empty object; otherwise
// NotJsonAnswer "Invalid JSON from {url}: {error}", or Failure for JSON that is not an object.
Json decode_json_answer(const std::string& body, const std::string& url);

}  // namespace qv
