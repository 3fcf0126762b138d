#include "net/transfer_failure.h"

#include "net/failure_wording.h"
#include "net/request_failure.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(TransferFailureText, NamesTheKindOfFailure) {
  struct Case {
    CURLcode code;
    std::string detail;
    bool answer_began;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {CURLE_OPERATION_TIMEDOUT, "Connection timed out after 300 milliseconds", false, "Connection failed: timed out"},
      {CURLE_OPERATION_TIMEDOUT, "", true, "Transfer interrupted: timed out"},
      // A line that brought bytes all along, too few: the host answered, whatever stage it was at.
      {CURLE_OPERATION_TIMEDOUT, "the host is sending very slowly", false,
       "Transfer interrupted: the host is sending very slowly"},
      {CURLE_OPERATION_TIMEDOUT, "the host is sending very slowly", true,
       "Transfer interrupted: the host is sending very slowly"},
      // The reason is the kind of failure only: never the host, port or timing of libcurl's own text.
      {CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused", false,
       "Connection failed: " + std::string(curl_easy_strerror(CURLE_COULDNT_CONNECT))},
      {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: gamebox", false,
       "Connection failed: " + std::string(curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST))},
      {CURLE_UNSUPPORTED_PROTOCOL, "Protocol \"ftp\" not supported", false,
       "Connection failed: " + std::string(curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL))},
      {CURLE_PARTIAL_FILE, "end of response with 90 bytes missing", true,
       "Transfer interrupted: " + std::string(curl_easy_strerror(CURLE_PARTIAL_FILE))},
      // A URL refused before any connection keeps libcurl's own words.
      {CURLE_URL_MALFORMAT, "URL rejected: No scheme part in URL", false, "URL rejected: No scheme part in URL"},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer_failure_text(c.code, c.detail, c.answer_began), c.expected) << c.code;
}

// Only an exchange that reached no host is of the kind `unreachable`: a script retries those later.
TEST(TransferFailure, IsUnreachableOnlyWhenNoHostAnswered) {
  struct Case {
    CURLcode code;
    bool answer_began;
    FailureKind kind;
  };
  const std::vector<Case> cases = {
      {CURLE_COULDNT_CONNECT, false, FailureKind::unreachable},
      {CURLE_COULDNT_RESOLVE_HOST, false, FailureKind::unreachable},
      {CURLE_OPERATION_TIMEDOUT, false, FailureKind::unreachable},
      {CURLE_OPERATION_TIMEDOUT, true, FailureKind::other},  // a body that stalled: the host was there
      {CURLE_PARTIAL_FILE, true, FailureKind::other},
      {CURLE_URL_MALFORMAT, false, FailureKind::other},
      {CURLE_UNSUPPORTED_PROTOCOL, false, FailureKind::other},
  };
  for (const auto& c : cases) {
    const RequestFailure failure = transfer_failure(c.code, "detail", c.answer_began);
    EXPECT_EQ(failure.kind(), c.kind) << c.code << " " << c.answer_began;
    EXPECT_EQ(std::string(failure.what()), transfer_failure_text(c.code, "detail", c.answer_began));
  }
  // A slow line is no host out of reach, and not worded as one.
  const RequestFailure slow = transfer_failure(CURLE_OPERATION_TIMEDOUT, SLOW_LINE_DETAIL, false);
  EXPECT_EQ(slow.kind(), FailureKind::other);
  EXPECT_EQ(friendly_http_error(slow), "Transfer interrupted: the host is sending very slowly");
}

// Ports, times and host names in libcurl's texts once picked the wrong sentence: a connect that
// took 401 ms read as a refused password, an auth port 14030 as closed registration, a host
// holding "json" or "invalid" as a bad manifest. Only the server's own status may do that.
TEST(TransferFailureText, WordedAsUnreachableWhateverHostPortOrTime) {
  const std::string unreachable =
      "Cannot reach the server. Check the Server address, that the host is online, and that firewall allows TCP "
      "8787/8789/8790 and UDP 8788.";
  const std::vector<std::pair<CURLcode, std::string>> cases = {
      {CURLE_COULDNT_CONNECT, "Failed to connect to gamebox port 8787 after 401 ms: Connection refused"},
      {CURLE_COULDNT_CONNECT, "Failed to connect to gamebox port 8787 after 2403 ms: Couldn't connect to server"},
      {CURLE_COULDNT_CONNECT, "Failed to connect to 10.0.0.5 port 14030 after 12 ms: Connection refused"},
      {CURLE_COULDNT_CONNECT, "Failed to connect to 10.4.0.1 port 8787 after 5004 ms: No route to host"},
      {CURLE_COULDNT_CONNECT, "Failed to connect to 192.168.50.0 port 8787 after 3 ms: Connection refused"},
      {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: json-invalid-401.example"},
      {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: registration-disabled.lan"},
      {CURLE_RECV_ERROR, "Recv failure: Connection reset by peer (port 14030)"},
      {CURLE_SEND_ERROR, "Send failure: Broken pipe after 401 ms"},
  };
  for (const auto& [code, detail] : cases) {
    EXPECT_EQ(friendly_http_error(RequestFailure(transfer_failure_text(code, detail, false))), unreachable) << detail;
  }
}

TEST(StatusFailureText, TakesDetailFromAJsonObjectElseTheWholeBody) {
  const std::vector<std::tuple<long, std::string, std::string>> cases = {
      {401, R"({"detail": "Invalid credentials"})", "HTTP 401: Invalid credentials"},
      {403, "\xEF\xBB\xBF{\"detail\": \"Registration disabled\"}", "HTTP 403: Registration disabled"},
      // A page's lines stay lines, indented under the first, so none of them passes for a line of
      // the launcher's own.
      {401, "<html>\r\n<b>Unauthorized</b>\n\nInstalled.\r\n", "HTTP 401: <html>\n  <b>Unauthorized</b>\n  Installed."},
      {409, R"( {"error": "taken"} )", R"(HTTP 409:  {"error": "taken"} )"},
      {422, "[1, 2]", "HTTP 422: [1, 2]"},
      {500, "", "HTTP 500: "},
      {400,
       "\xFF\xFE"
       "ab",
       "HTTP 400: \xEF\xBF\xBD\xEF\xBF\xBD"
       "ab"},
      // A detail that is not a string is shown as its compact JSON.
      {422, R"({"detail": [{"msg": "too short", "loc": ["body", "password"]}]})",
       R"(HTTP 422: [{"msg":"too short","loc":["body","password"]}])"},
      {400, R"({"detail": 42})", "HTTP 400: 42"},
      {400, R"({"detail": null})", "HTTP 400: null"},
      {400, R"({"detail": "caf\u00e9"})", "HTTP 400: caf\xC3\xA9"},
      // A number beyond a double is no JSON the launcher reads: the body is the detail.
      {500, R"({"detail": 1e400})", R"(HTTP 500: {"detail": 1e400})"},
  };
  for (const auto& [code, body, expected] : cases) EXPECT_EQ(status_failure_text(code, body), expected) << body;
}

}  // namespace
}  // namespace qv
