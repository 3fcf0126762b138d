#pragma once

// The few socket calls the tests' own servers and port probes make, on POSIX and on Winsock. Each
// platform's header gives Socket, NO_SOCKET and:
// - open_tcp_socket(): a TCP socket over IPv4, not inherited by the programs a test starts;
// - close_socket(socket);
// - socket_readable(socket, timeout_ms): whether `socket` has something to read (a connection to
//   accept, bytes, or its end) within `timeout_ms`.
#ifdef _WIN32
#include "support/test_socket_windows.h"
#else
#include "support/test_socket_posix.h"
#endif

#include <cstddef>
#include <string_view>

namespace qv::testing_support {

inline bool set_socket_flag(Socket socket, int option) {
  const int yes = 1;
  return ::setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&yes), sizeof yes) == 0;
}

// A socket listening on `host` (127.0.0.1 unless given) at `port`, or at a port that the system
// picks when `port` is 0; `port` is set to the port listened on. NO_SOCKET when none can be had.
inline Socket listen_on_loopback(int& port, int backlog = 16, const char* host = "127.0.0.1") {
  const Socket listener = open_tcp_socket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host, &address.sin_addr);
  socklen_t length = sizeof address;
  if (listener != NO_SOCKET && port != 0) {
#ifdef _WIN32
    set_socket_flag(listener, SO_EXCLUSIVEADDRUSE);
#else
    // A connection of an earlier test still closing on that port does not keep it.
    set_socket_flag(listener, SO_REUSEADDR);
#endif
  }
  if (listener == NO_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener != NO_SOCKET) close_socket(listener);
    return NO_SOCKET;
  }
  port = ntohs(address.sin_port);
  return listener;
}

// What one receive brought: its length, 0 at the end, below 0 on a failure.
inline long receive_some(Socket socket, char* buffer, std::size_t size) {
  return static_cast<long>(::recv(socket, buffer, static_cast<int>(size), 0));
}

// Writes all of `bytes`; false once the peer has gone (never a SIGPIPE).
inline bool send_all(Socket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = ::send(socket, bytes.data(), static_cast<int>(bytes.size()), SEND_FLAGS);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace qv::testing_support
