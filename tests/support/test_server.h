#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace qv::testing_support {

// An HTTP server on 127.0.0.1 for one test, on a free port the system picks. The test registers its
// routes on the httplib::Server in `routes`; the server answers from construction until destruction.
//
//   TestServer server([](httplib::Server& http) {
//     http.Get("/manifest.json", [](const httplib::Request&, httplib::Response& res) {
//       res.set_content("{}", "application/json");
//     });
//   });
//   http_json("GET", server.url("/manifest.json"));
class TestServer {
 public:
  explicit TestServer(const std::function<void(httplib::Server&)>& routes) {
    routes(http_);
    port_ = http_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test server cannot bind to 127.0.0.1");
    // The socket already listens, so requests made before the thread runs wait in the backlog.
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    // stop() only reaches a server that has begun its accept loop.
    while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    http_.stop();
    thread_.join();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
};

// A URL on 127.0.0.1 where nothing listens: the port of a server that has just stopped.
inline std::string refused_url(std::string_view path = "/") {
  int port = 0;
  {
    TestServer closed([](httplib::Server&) {});
    port = closed.port();
  }
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

}  // namespace qv::testing_support
