#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/test_socket.h"

namespace qv::testing_support {

// A server on 127.0.0.1 that answers each connection with whatever bytes a test writes, for the
// answers no HTTP library sends: bodies shorter than announced, broken chunked framing, headers
// trickled a byte at a time. Each connection is served on the server's thread, one after another:
// the request is read up to its blank line and handed to `answer` with the connection's socket and
// the connection's number (0 for the first); the connection closes when `answer` returns.
class RawHttpServer {
 public:
  using Answer = std::function<void(RawHttpServer& server, Socket socket, int index, const std::string& request)>;

  // On a port of 127.0.0.1 that the system picks, or on `host`:`port` when given.
  explicit RawHttpServer(Answer answer, const std::string& host = "127.0.0.1", int port = 0)
      : answer_(std::move(answer)), host_(host), port_(port) {
    listener_ = listen_on_loopback(port_, 16, host_.c_str());
    if (listener_ == NO_SOCKET) throw std::runtime_error("the raw test server cannot listen");
    thread_ = std::thread([this] { serve(); });
  }
  ~RawHttpServer() {
    stopping_ = true;
    thread_.join();
    close_socket(listener_);
  }
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::string url(std::string_view path = "/build.zip") const {
    return "http://" + host_ + ":" + std::to_string(port_) + std::string(path);
  }
  int connections() const { return connections_; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Whether the server is being taken down: an answer that sends for long should stop then.
  bool stopping() const { return stopping_; }

  // Writes all of `bytes`; false once the client has gone.
  static bool send_all(Socket socket, std::string_view bytes) { return testing_support::send_all(socket, bytes); }

 private:
  void serve() {
    while (!stopping_) {
      if (!socket_readable(listener_, 50)) continue;
      const Socket client = ::accept(listener_, nullptr, nullptr);
      if (client == NO_SOCKET) continue;
      const std::string request = read_request(client);
      const int index = connections_++;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      answer_(*this, client, index, request);
      close_socket(client);
    }
  }

  std::string read_request(Socket client) const {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && !stopping_) {
      if (!socket_readable(client, 2000)) break;
      const long got = receive_some(client, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    return request;
  }

  Answer answer_;
  std::string host_;
  Socket listener_ = NO_SOCKET;
  int port_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace qv::testing_support
