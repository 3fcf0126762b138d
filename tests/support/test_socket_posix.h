#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::testing_support {

using Socket = int;
inline constexpr Socket NO_SOCKET = -1;
// A send to a peer that has gone fails instead of raising SIGPIPE.
inline constexpr int SEND_FLAGS = MSG_NOSIGNAL;

inline Socket open_tcp_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

inline void close_socket(Socket socket) { ::close(socket); }

inline bool socket_readable(Socket socket, int timeout_ms) {
  pollfd entry{socket, POLLIN, 0};
  return ::poll(&entry, 1, timeout_ms) > 0;
}

}  // namespace qv::testing_support
