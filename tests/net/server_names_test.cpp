// Server names beyond ASCII reach their server, whatever the process's locale: this test program
// keeps the "C" locale, as the command line does.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "net/curl_transfer.h"
#include "net/http_json.h"
#include "support/test_server.h"

namespace qv {
namespace {

using testing_support::TestServer;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The Host header the last request came with.
struct SeenHost {
  std::mutex mutex;
  std::string host;
};

TestServer health_server(SeenHost& seen) {
  return TestServer([&seen](httplib::Server& http) {
    http.Get("/health", [&seen](const httplib::Request& request, httplib::Response& response) {
      const std::lock_guard lock(seen.mutex);
      seen.host = request.get_header_value("Host");
      response.set_content(R"({"ok": true})", "application/json");
    });
  });
}

// A name with letters beyond ASCII goes out as its punycode (IDNA), here resolved to loopback by
// libcurl's own list of addresses, as a hosts entry would.
TEST(ServerNames, AnInternationalNameReachesItsServerAsPunycode) {
  SeenHost seen;
  const TestServer server = health_server(seen);
  const std::string port = std::to_string(server.port());
  CurlTransfer transfer("http://bücher.example:" + port + "/health", 5);
  const std::unique_ptr<curl_slist, SlistDeleter> resolve(
      curl_slist_append(nullptr, ("xn--bcher-kva.example:" + port + ":127.0.0.1").c_str()));
  curl_easy_setopt(transfer.handle(), CURLOPT_RESOLVE, resolve.get());
  std::string body;
  transfer.set_body_sink([&body](std::string_view piece) { body += piece; });
  ASSERT_EQ(transfer.perform(), CURLE_OK) << transfer.error_detail();
  EXPECT_EQ(transfer.status(), 200);
  EXPECT_EQ(body, R"({"ok": true})");
  EXPECT_EQ(seen.host, "xn--bcher-kva.example:" + port);
}

// Full-width digits and dots, as an input method types them, are the address they stand for.
TEST(ServerNames, FullWidthDigitsAreTheAddressTheyStandFor) {
  SeenHost seen;
  const TestServer server = health_server(seen);
  EXPECT_EQ(http_json("GET", "http://１２７．０．０．１:" + std::to_string(server.port()) + "/health"),
            Json({{"ok", true}}));
  EXPECT_EQ(seen.host, "127.0.0.1:" + std::to_string(server.port()));
}

}  // namespace
}  // namespace qv
