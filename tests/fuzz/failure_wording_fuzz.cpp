// The player's sentence for a failure. Any message: wording a request failure never fails and
// wording twice changes nothing; any other failure comes out as it went in. A connection that
// libcurl could not make, whatever host, port and time its error text names: the player reads that
// the server cannot be reached, never a sign-in or manifest problem.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <string>

#include "core/errors.h"
#include "fuzz_support.h"
#include "net/connection_check.h"
#include "net/failure_wording.h"
#include "net/request_failure.h"
#include "net/transfer_failure.h"

using qv::fuzzing::require;

namespace {

const std::string CANNOT_REACH =
    "Cannot reach the server. Check the Server address, that the host is online, and that firewall allows TCP "
    "8787/8789/8790 and UDP 8788.";
const std::string CDN_OFFLINE =
    "Game files CDN offline (port 8790) — ask host to start Docker patches service and open TCP 8790";

// A host name or address as libcurl prints it.
std::string host_name(FuzzedDataProvider& input) {
  std::string host = input.ConsumeRandomLengthString(40);
  for (char& c : host) {
    constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyz0123456789.-:";
    c = allowed[static_cast<unsigned char>(c) % allowed.size()];
  }
  return host.empty() ? "gamebox" : host;
}

// libcurl's error buffer for a connection that was never made (the forms libcurl 7.88 writes).
std::string connect_error_text(FuzzedDataProvider& input, CURLcode code) {
  constexpr std::array<const char*, 5> system_reasons = {"Connection refused", "No route to host",
                                                         "Network is unreachable", "Couldn't connect to server",
                                                         "Connection timed out"};
  const std::string host = host_name(input);
  const std::string port = std::to_string(input.ConsumeIntegralInRange<int>(0, 65535));
  const std::string ms = std::to_string(input.ConsumeIntegralInRange<long>(0, 10'000'000));
  if (code == CURLE_COULDNT_RESOLVE_HOST) return "Could not resolve host: " + host;
  if (code == CURLE_OPERATION_TIMEDOUT) return "Connection timed out after " + ms + " milliseconds";
  return "Failed to connect to " + host + " port " + port + " after " + ms +
         " ms: " + input.PickValueInArray(system_reasons);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    // A failure's message is C text: it ends at the first NUL.
    const std::string message = input.ConsumeRemainingBytesAsString().c_str();
    const qv::RequestFailure request(message);
    const std::string worded = qv::friendly_http_error(request);
    require(qv::friendly_http_error(qv::RequestFailure(worded)) == worded, "wording twice changes nothing");
    require(qv::friendly_http_error(qv::Failure(message)) == message, "the launcher's own failure is kept");
    (void)qv::auth_offline_text(request);
    (void)qv::manifest_failure_text(request);
    return 0;
  }

  const CURLcode code =
      input.PickValueInArray({CURLE_COULDNT_CONNECT, CURLE_COULDNT_RESOLVE_HOST, CURLE_OPERATION_TIMEDOUT});
  const qv::RequestFailure failure(qv::transfer_failure_text(code, connect_error_text(input, code), false));
  require(qv::friendly_http_error(failure) == CANNOT_REACH, "an unmade connection reads as unreachable");
  require(qv::auth_offline_text(failure) == "Auth: offline — " + CANNOT_REACH, "the auth probe reads it as offline");
  require(qv::manifest_failure_text(failure) == CDN_OFFLINE, "the manifest probe reads it as offline");
  return 0;
}
