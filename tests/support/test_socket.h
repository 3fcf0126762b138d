#pragma once

// The few socket calls the tests' own servers and port probes make, on POSIX and on Winsock.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <string_view>

namespace qv::testing_support {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket NO_SOCKET = INVALID_SOCKET;
#else
using Socket = int;
inline constexpr Socket NO_SOCKET = -1;
#endif

// A TCP socket over IPv4, not inherited by the programs a test starts. Winsock is started before
// the first one (cpp-httplib starts it too, but a test's own socket may come first).
inline Socket open_tcp_socket() {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return NO_SOCKET;
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
#else
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

inline void close_socket(Socket socket) {
#ifdef _WIN32
  ::closesocket(socket);
#else
  ::close(socket);
#endif
}

// A socket listening on a port of 127.0.0.1 that the system picks, which `port` is set to; NO_SOCKET
// when none can be had.
inline Socket listen_on_loopback(int& port, int backlog = 16) {
  const Socket listener = open_tcp_socket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener == NO_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener != NO_SOCKET) close_socket(listener);
    return NO_SOCKET;
  }
  port = ntohs(address.sin_port);
  return listener;
}

inline bool set_socket_flag(Socket socket, int option) {
  const int yes = 1;
  return ::setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&yes), sizeof yes) == 0;
}

// Whether `socket` has something to read (a connection to accept, bytes, or its end) within
// `timeout_ms`.
inline bool socket_readable(Socket socket, int timeout_ms) {
#ifdef _WIN32
  WSAPOLLFD entry{socket, POLLRDNORM, 0};
  return ::WSAPoll(&entry, 1, timeout_ms) > 0;
#else
  pollfd entry{socket, POLLIN, 0};
  return ::poll(&entry, 1, timeout_ms) > 0;
#endif
}

// What one receive brought: its length, 0 at the end, below 0 on a failure.
inline long receive_some(Socket socket, char* buffer, std::size_t size) {
  return static_cast<long>(::recv(socket, buffer, static_cast<int>(size), 0));
}

// Writes all of `bytes`; false once the peer has gone (never a SIGPIPE).
inline bool send_all(Socket socket, std::string_view bytes) {
#ifdef _WIN32
  constexpr int flags = 0;
#else
  constexpr int flags = MSG_NOSIGNAL;
#endif
  while (!bytes.empty()) {
    const auto sent = ::send(socket, bytes.data(), static_cast<int>(bytes.size()), flags);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace qv::testing_support
