#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace qv::testing_support {

inline bool process_running(int pid) { return kill(pid, 0) == 0; }

inline void end_client(int pid) {
  kill(pid, SIGKILL);
  for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace qv::testing_support
