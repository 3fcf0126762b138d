#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

namespace qv::testing_support {

using Socket = SOCKET;
inline constexpr Socket NO_SOCKET = INVALID_SOCKET;
// Winsock raises no signal for a peer that has gone.
inline constexpr int SEND_FLAGS = 0;

// Winsock is started before the first socket (cpp-httplib starts it too, but a test's own socket
// may come first).
inline Socket open_tcp_socket() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return NO_SOCKET;
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

inline void close_socket(Socket socket) { ::closesocket(socket); }

inline bool socket_readable(Socket socket, int timeout_ms) {
  WSAPOLLFD entry{socket, POLLRDNORM, 0};
  return ::WSAPoll(&entry, 1, timeout_ms) > 0;
}

}  // namespace qv::testing_support
