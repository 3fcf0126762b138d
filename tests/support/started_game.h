#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace qv::testing_support {

// The launcher lets a game it started go and never stops it: a test that starts one ends it with
// this, killed and reaped (within a second) when it goes.
struct EndStartedGame {
  pid_t pid;
  ~EndStartedGame() {
    kill(pid, SIGKILL);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

}  // namespace qv::testing_support
