#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "net/proxy.h"
#include "support/raw_http_server.h"
#include "support/test_server.h"

namespace qv {

// A host and a forward proxy of the test's own; the proxy setting goes back to the system's after
// each test.
class ThroughAProxy : public testing::Test {
 protected:
  void TearDown() override { set_proxy(std::nullopt); }

  testing_support::TestServer host{[](httplib::Server& http) {
    http.Get("/health", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"status":"ok"})", "application/json");
    });
  }};
  // A forward proxy of the test's own: it takes a request in absolute form, asks the host for it
  // and hands the answer back.
  testing_support::RawHttpServer proxy{
      [this](testing_support::RawHttpServer&, testing_support::Socket socket, int, const std::string& request) {
        const auto target_start = request.find("http://");
        const auto target_end = request.find(' ', target_start);
        const std::string target = request.substr(target_start, target_end - target_start);
        const auto path_start = target.find('/', 7);
        httplib::Client client(target.substr(0, path_start));
        const auto answer = client.Get(target.substr(path_start));
        const std::string body = answer ? answer->body : "";
        testing_support::RawHttpServer::send_all(
            socket, "HTTP/1.1 " + std::to_string(answer ? answer->status : 502) +
                        " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
      }};
};

}  // namespace qv
