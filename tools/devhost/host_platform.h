// What the dev host does differently on POSIX and on Windows: stopping, UTC time, its listening
// sockets and how it reads a build's files.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

#include <httplib.h>

namespace qv::devhost {

// Takes the requests to stop (Ctrl+C; on POSIX also SIGTERM) from the moment it is made, on the
// thread that waits for them only, so no handler runs inside the servers; wait() returns on the
// first, or once stop_now() was called from any thread.
class StopRequests {
 public:
  StopRequests();
  void wait();
  void stop_now();
};

std::tm utc_time(std::time_t when);

// A busy port must fail to bind: no option that lets a second host share the port (and silently
// half of its requests).
void keep_port_exclusive(socket_t socket);

// One file, folder or link of a build as it is published, not following links.
struct SourceStatus {
  enum class Kind { file, folder, link } kind;
  unsigned mode;       // permission bits, as the archive keeps them
  std::int64_t mtime;  // seconds since 1970 (UTC)
  std::uint64_t size;  // of a file
};
// Nothing for anything else (a device, a socket) or what cannot be read.
std::optional<SourceStatus> source_status(const std::filesystem::path& path);

}  // namespace qv::devhost
