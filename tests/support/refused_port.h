#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "support/test_socket.h"

namespace qv::testing_support {

// A TCP port on which connections are refused for as long as the object lives: the port is bound,
// never listened on, and held, so no other socket can take it in the meantime (a port that is merely
// closed again may be handed to another test at once). Without SO_REUSEADDR or SO_REUSEPORT, no
// other bind on the address and port succeeds; Windows lets a socket with SO_REUSEADDR take a port
// that is bound without it, so there the port is held exclusively. `port` 0 lets the system pick
// one.
class RefusedPort {
 public:
  explicit RefusedPort(std::string address = "127.0.0.1", int port = 0) : address_(std::move(address)) {
    socket_ = open_tcp_socket();
    if (socket_ == NO_SOCKET) throw std::runtime_error("the refused port has no socket");
#ifdef _WIN32
    set_socket_flag(socket_, SO_EXCLUSIVEADDRUSE);
#endif
    sockaddr_in place{};
    place.sin_family = AF_INET;
    place.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof place;
    if (inet_pton(AF_INET, address_.c_str(), &place.sin_addr) != 1 ||
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&place), length) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&place), &length) != 0) {
      close_socket(socket_);
      throw std::runtime_error("cannot hold " + address_ + ":" + std::to_string(port));
    }
    port_ = ntohs(place.sin_port);
  }
  ~RefusedPort() { close_socket(socket_); }
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const {
    return "http://" + address_ + ":" + std::to_string(port_) + std::string(path);
  }

 private:
  std::string address_;
  Socket socket_ = NO_SOCKET;
  int port_ = 0;
};

// A URL on 127.0.0.1 where connections are refused: a port held for the whole test program.
inline std::string refused_url(std::string_view path = "/") {
  static const RefusedPort held;
  return held.url(path);
}

}  // namespace qv::testing_support
