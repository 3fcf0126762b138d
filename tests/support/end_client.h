#pragma once

// A game that a test had the launcher start (the launcher lets a game go and never stops it), which
// the test looks at and ends. Each platform's header gives:
// - process_running(pid): whether the process `pid` is running;
// - end_client(pid): kills the game `pid`, and reaps it when it is a child of the test (a launcher
//   run inside the test started it), so no zombie outlives the test.
#ifdef _WIN32
#include "support/end_client_windows.h"
#else
#include "support/end_client_posix.h"
#endif

namespace qv::testing_support {

// Ends the game `pid` when the test ends, however it ends.
struct EndClient {
  // Any process id type: MinGW's pid_t is 64 bits wide, Windows' process ids 32.
  explicit EndClient(long long game) : pid(static_cast<int>(game)) {}
  EndClient(const EndClient&) = delete;
  EndClient& operator=(const EndClient&) = delete;
  ~EndClient() { end_client(pid); }

  int pid;
};

}  // namespace qv::testing_support
