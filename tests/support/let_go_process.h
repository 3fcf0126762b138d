#pragma once

// A process the launcher started and let go (a game), which the test looks at and ends.
#ifdef _WIN32
// Winsock first: cpp-httplib, which tests include beside this, wants it before windows.h.
#include <windows.h>
#include <winsock2.h>
#else
#include <signal.h>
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
  return ::kill(pid, 0) == 0;
#endif
}

// Ends the process `pid` and waits a moment for it to be gone (reaped, when it is the test's own
// child).
inline void end_process(int pid) {
#ifdef _WIN32
  const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  TerminateProcess(process, 1);
  WaitForSingleObject(process, 1000);
  CloseHandle(process);
#else
  ::kill(pid, SIGKILL);
  for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
#endif
}

}  // namespace qv::testing_support
