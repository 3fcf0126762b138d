#pragma once

// A game that a test had the launcher start (the launcher lets a game go and never stops it), which
// the test looks at and ends.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <thread>

namespace qv::testing_support {

// Whether the process `pid` is running.
inline bool process_running(int pid) {
#ifdef _WIN32
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
#else
  return kill(pid, 0) == 0;
#endif
}

// Kills the game `pid`, and reaps it when it is a child of the test (a launcher run inside the test
// started it), so no zombie outlives the test.
inline void end_client(int pid) {
#ifdef _WIN32
  const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  TerminateProcess(process, 1);
  WaitForSingleObject(process, 1000);
  CloseHandle(process);
#else
  kill(pid, SIGKILL);
  for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
#endif
}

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
