// The one GET of a body into a string: what it keeps, and which answers to a range it refuses.
#include "net/bounded_get.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/raw_http_server.h"

namespace qv {
namespace {

using testing_support::RawHttpServer;

// An answer of `status` with `headers` (each ending in CR LF) and `body`, its length announced.
std::string answer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The file the server holds is "0123456789".
TEST(BoundedGet, KeepsTheRangeAskedForAndRefusesAnyOther) {
  struct Case {
    const char* what;
    BoundedAsk ask;
    std::string answer;
    std::optional<std::string> kept;  // nothing: refused as not the range
  };
  const ByteRange span{.first = 2, .last = 5};
  const std::vector<Case> cases = {
      {"the span",
       {.cap = 4, .range = span},
       answer("206 Partial Content", "Content-Range: bytes 2-5/10\r\n", "2345"),
       "2345"},
      {"other bytes than the span",
       {.cap = 4, .range = span},
       answer("206 Partial Content", "Content-Range: bytes 3-6/10\r\n", "3456"),
       std::nullopt},
      {"a part without its Content-Range",
       {.cap = 4, .range = span},
       answer("206 Partial Content", "", "2345"),
       std::nullopt},
      {"a part shorter than its Content-Range",
       {.cap = 4, .range = span},
       answer("206 Partial Content", "Content-Range: bytes 2-5/10\r\n", "23"),
       std::nullopt},
      {"the whole file where a whole file may come",
       {.cap = 4, .range = span, .whole_size = 10},
       answer("200 OK", "", "0123456789"),
       "2345"},
      {"the whole file where none may come",
       {.cap = 10, .range = span},
       answer("200 OK", "", "0123456789"),
       std::nullopt},
      {"a whole file of another size",
       {.cap = 4, .range = span, .whole_size = 10},
       answer("200 OK", "", "012345678"),
       std::nullopt},
      {"a refusal", {.cap = 4, .range = span, .whole_size = 10}, answer("404 Not Found", "", "gone"), std::nullopt},
      {"the tail",
       {.cap = 4, .range = ByteRange::tail(4)},
       answer("206 Partial Content", "Content-Range: bytes 6-9/10\r\n", "6789"),
       "6789"},
      {"a tail longer than the file",
       {.cap = 20, .range = ByteRange::tail(20)},
       answer("206 Partial Content", "Content-Range: bytes 0-9/10\r\n", "0123456789"),
       "0123456789"},
      {"a tail that ends before the file does",
       {.cap = 4, .range = ByteRange::tail(4)},
       answer("206 Partial Content", "Content-Range: bytes 5-8/10\r\n", "5678"),
       std::nullopt},
      {"no range asked: a refusal's body is kept for its caller",
       {.cap = 4},
       answer("404 Not Found", "", "gone"),
       "gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawHttpServer server(
        [&](RawHttpServer&, int socket, int, const std::string&) { RawHttpServer::send_all(socket, c.answer); });
    CurlTransfer transfer(server.url("/file"), 5.0);
    BoundedBody body;
    try {
      EXPECT_EQ(bounded_get(transfer, c.ask, body), CURLE_OK);
      ASSERT_TRUE(c.kept);
      EXPECT_EQ(body.bytes, *c.kept);
    } catch (const UnfitAnswer& unfit) {
      EXPECT_FALSE(c.kept) << unfit.what();
      EXPECT_EQ(unfit.why(), UnfitAnswer::Why::not_the_range);
    }
    if (c.ask.range) {
      const std::string asked =
          c.ask.range->is_tail() ? "Range: bytes=" + std::to_string(c.ask.range->first) : "Range: bytes=2-5";
      EXPECT_NE(server.requests().at(0).find(asked + "\r\n"), std::string::npos) << server.requests().at(0);
    }
  }
}

// A body past the cap ends the exchange there, its beginning kept.
TEST(BoundedGet, ABodyPastItsCapIsRefusedWithItsBeginningKept) {
  RawHttpServer server([](RawHttpServer&, int socket, int, const std::string&) {
    RawHttpServer::send_all(socket, answer("200 OK", "", "0123456789"));
  });
  CurlTransfer transfer(server.url("/file"), 5.0);
  BoundedBody body;
  try {
    bounded_get(transfer, {.cap = 4}, body);
    ADD_FAILURE() << "a body past its cap was kept";
  } catch (const UnfitAnswer& unfit) {
    EXPECT_EQ(unfit.why(), UnfitAnswer::Why::too_large);
  }
  EXPECT_EQ(body.bytes, "0123");
}

}  // namespace
}  // namespace qv
