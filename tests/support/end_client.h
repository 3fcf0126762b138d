#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace qv::testing_support {

// Kills the game `pid` that a test had started (the launcher lets a game go and never stops it),
// and reaps it when it is a child of the test (a launcher run inside the test started it), so no
// zombie outlives the test.
inline void end_client(pid_t pid) {
  kill(pid, SIGKILL);
  for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Ends the game `pid` when the test ends, however it ends.
struct EndClient {
  explicit EndClient(pid_t game) : pid(game) {}
  EndClient(const EndClient&) = delete;
  EndClient& operator=(const EndClient&) = delete;
  ~EndClient() { end_client(pid); }

  pid_t pid;
};

}  // namespace qv::testing_support
