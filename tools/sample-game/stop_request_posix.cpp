#include <signal.h>

#include <cstdlib>
#include <initializer_list>

#include "stop_request.h"

namespace qv::sample_game {
namespace {

sigset_t stop_signals() {
  sigset_t stop;
  sigemptyset(&stop);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, signal_number);
  return stop;
}

}  // namespace

bool has_display() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

StopRequests::StopRequests() {
  const sigset_t stop = stop_signals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

void StopRequests::wait() {
  const sigset_t stop = stop_signals();
  int received = 0;
  sigwait(&stop, &received);
}

}  // namespace qv::sample_game
