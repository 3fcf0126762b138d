#include "net/transfer_failure.h"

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
      {CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9: Connection refused", false,
       "Connection failed: Failed to connect to 127.0.0.1 port 9: Connection refused"},
      {CURLE_COULDNT_RESOLVE_HOST, "", false, std::string("Connection failed: ") + "Couldn't resolve host name"},
      {CURLE_UNSUPPORTED_PROTOCOL, "Protocol \"ftp\" not supported", false,
       "Connection failed: Protocol \"ftp\" not supported"},
      {CURLE_PARTIAL_FILE, "end of response with 90 bytes missing", true,
       "Transfer interrupted: end of response with 90 bytes missing"},
      // A URL refused before any connection keeps libcurl's own words.
      {CURLE_URL_MALFORMAT, "URL rejected: No scheme part in URL", false, "URL rejected: No scheme part in URL"},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer_failure_text(c.code, c.detail, c.answer_began), c.expected) << c.code;
}

TEST(StatusFailureText, TakesDetailFromAJsonObjectElseTheWholeBody) {
  const std::vector<std::tuple<long, std::string, std::string>> cases = {
      {401, R"({"detail": "Invalid credentials"})", "HTTP 401: Invalid credentials"},
      {403, "\xEF\xBB\xBF{\"detail\": \"Registration disabled\"}", "HTTP 403: Registration disabled"},
      {401, "<html>\n<b>Unauthorized</b>\n</html>\n", "HTTP 401: <html>\n<b>Unauthorized</b>\n</html>\n"},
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
