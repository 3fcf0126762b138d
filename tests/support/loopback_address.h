#pragma once

#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>

#include "support/test_socket.h"

namespace qv::testing_support {

// True when a TCP socket can listen on `address`:`port` right now.
inline bool tcp_port_free(const std::string& address, int port) {
  const Socket probe = open_tcp_socket();
  if (probe == NO_SOCKET) return false;
#ifdef _WIN32
  // On Windows SO_REUSEADDR would take a port another socket holds; without it, a connection of an
  // earlier run still closing does not count as busy there anyway.
  set_socket_flag(probe, SO_EXCLUSIVEADDRUSE);
#else
  // Like a server would: a connection of an earlier run still closing does not count as busy.
  set_socket_flag(probe, SO_REUSEADDR);
#endif
  sockaddr_in place{};
  place.sin_family = AF_INET;
  place.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &place.sin_addr);
  const bool free = bind(probe, reinterpret_cast<const sockaddr*>(&place), sizeof place) == 0 && listen(probe, 1) == 0;
  close_socket(probe);
  return free;
}

// A loopback address other than 127.0.0.1 on which every one of `ports` is free, for services that
// must listen on the launcher's fixed ports. Linux and Windows answer on the whole of 127.0.0.0/8. The search
// starts at a random address, so that test programs running side by side (and a dev host on
// 127.0.0.1) rarely meet.
inline std::string loopback_address_with_free_ports(std::initializer_list<int> ports) {
  std::random_device random;
  const int first = static_cast<int>(random() % 253);
  for (int step = 0; step < 253; ++step) {
    const std::string address = "127.0.0." + std::to_string(2 + (first + step) % 253);
    bool all_free = true;
    for (const int port : ports) all_free = all_free && tcp_port_free(address, port);
    if (all_free) return address;
  }
  throw std::runtime_error("no loopback address has the ports free");
}

}  // namespace qv::testing_support
