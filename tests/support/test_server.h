#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace qv::testing_support {

// An HTTP server for one test, by default on 127.0.0.1 at a free port the system picks. The test
// registers its routes on the httplib::Server in `routes`; the server answers from construction
// until destruction. Throws std::runtime_error when it cannot bind.
//
//   TestServer server([](httplib::Server& http) {
//     http.Get("/manifest.json", [](const httplib::Request&, httplib::Response& res) {
//       res.set_content("{}", "application/json");
//     });
//   });
//   http_json("GET", server.url("/manifest.json"));
class TestServer {
 public:
  // `port` 0 lets the system pick a free one.
  explicit TestServer(const std::function<void(httplib::Server&)>& routes, std::string host = "127.0.0.1", int port = 0)
      : host_(std::move(host)) {
    routes(http_);
    if (port == 0) {
      port_ = http_.bind_to_any_port(host_);
    } else {
      // Only SO_REUSEADDR: httplib's default adds SO_REUSEPORT, with which a second server on the
      // same address and port binds too and takes part of the connections.
      http_.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof(yes));
      });
      if (http_.bind_to_port(host_, port)) port_ = port;
    }
    if (port_ <= 0) throw std::runtime_error("the test server cannot bind to " + host_ + ":" + std::to_string(port));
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
    return "http://" + host_ + ":" + std::to_string(port_) + std::string(path);
  }

 private:
  std::string host_;
  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace qv::testing_support
