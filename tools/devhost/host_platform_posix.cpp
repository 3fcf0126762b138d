#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_platform.h"

namespace qv::devhost {
namespace {

sigset_t stop_signals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  return stop;
}

}  // namespace

// Every thread started after this inherits the blocked mask.
StopRequests::StopRequests() {
  const sigset_t stop = stop_signals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void StopRequests::wait() {
  const sigset_t stop = stop_signals();
  int received = 0;
  sigwait(&stop, &received);
}

void StopRequests::stop_now() { kill(getpid(), SIGTERM); }

std::tm utc_time(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  return parts;
}

// httplib's default also sets SO_REUSEPORT; SO_REUSEADDR alone still refuses a port in use.
void keep_port_exclusive(socket_t socket) {
  int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::optional<SourceStatus> source_status(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  SourceStatus::Kind kind;
  if (S_ISREG(status.st_mode)) {
    kind = SourceStatus::Kind::file;
  } else if (S_ISDIR(status.st_mode)) {
    kind = SourceStatus::Kind::folder;
  } else if (S_ISLNK(status.st_mode)) {
    kind = SourceStatus::Kind::link;
  } else {
    return std::nullopt;
  }
  return SourceStatus{kind, static_cast<unsigned>(status.st_mode & 07777), status.st_mtime,
                      static_cast<std::uint64_t>(status.st_size)};
}

}  // namespace qv::devhost
