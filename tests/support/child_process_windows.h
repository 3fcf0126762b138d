#pragma once

// Winsock first: cpp-httplib, which tests include beside this, wants it before windows.h.
#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/wide_text.h"
#include "launch/windows_command_line.h"
#include "support/child_output.h"

// The tests name POSIX signals; Windows has no SIGKILL, and TerminateProcess is what ends a
// process there without its say.
#ifndef SIGKILL
#define SIGKILL 9
#endif

namespace qv::testing_support {

// A program started for one test: its standard output comes through a pipe, its error stream goes
// to a file. Killed when the object goes away, whatever the test did. The child is in a job of the
// test program's that ends it when the test program ends, so a test that crashes leaves no server
// behind; the programs the child starts break away from it, as on Linux, where only the child
// dies with the test.
class ChildProcess final : public ChildOutput {
 public:
  // `environment` replaces the test's own environment when given. Standard input reads `input`, then
  // ends; nothing when no input is given.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::filesystem::path& error_file,
               const std::optional<std::vector<std::string>>& environment = std::nullopt,
               const std::string& input = "") {
    std::vector<std::wstring> argv{utf8_to_wide(program)};
    for (const auto& arg : args) argv.push_back(utf8_to_wide(arg));
    std::wstring command_line = windows_command_line(argv);
    std::wstring env_block;
    if (environment) {
      for (const auto& item : *environment) env_block += utf8_to_wide(item) + L'\0';
      env_block += L'\0';
    }

    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE output_write = nullptr, input_read = nullptr, input_write = nullptr;
    PROCESS_INFORMATION started{};
    {
      // Handles are inheritable only while this child is made: another child started beside it
      // must not hold this one's pipe ends (its output would never close).
      static std::mutex starting;
      std::lock_guard lock(starting);
      // The output pipe holds as much as a test reads only once the program has ended (a usage
      // text, a run's lines); Windows' default buffer is a few kilobytes.
      if (!CreatePipe(&output_, &output_write, &inherited, 1 << 20) ||
          !CreatePipe(&input_read, &input_write, &inherited, 0)) {
        throw std::runtime_error("pipe failed");
      }
      SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
      SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
      const HANDLE errors = CreateFileW(error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = input_read;
      startup.hStdOutput = output_write;
      startup.hStdError = errors;
      // A process group of its own, so that a console interrupt reaches the child and not the test.
      const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED;
      const bool made = errors != INVALID_HANDLE_VALUE &&
                        CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags,
                                       environment ? env_block.data() : nullptr, nullptr, &startup, &started);
      if (errors != INVALID_HANDLE_VALUE) CloseHandle(errors);
      CloseHandle(output_write);
      CloseHandle(input_read);
      if (!made) {
        CloseHandle(input_write);
        throw std::runtime_error("cannot start " + program);
      }
    }
    AssignProcessToJobObject(job(), started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    process_ = started.hProcess;
    pid_ = static_cast<int>(started.dwProcessId);
    // A short input fits the pipe's buffer: written at once, then the input ends.
    if (!input.empty()) {
      DWORD written = 0;
      WriteFile(input_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    }
    CloseHandle(input_write);
  }

  ~ChildProcess() {
    if (process_ != nullptr) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, INFINITE);
      CloseHandle(process_);
    }
    CloseHandle(output_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }

  bool running() {
    if (process_ == nullptr) return false;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) return true;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    exit_code_ = static_cast<int>(code);
    CloseHandle(process_);
    process_ = nullptr;
    return false;
  }

  // Asks the process to end (nothing when it already ended) and waits for the end; the exit code,
  // or -1 when it did not end in time or was ended without its say. SIGINT sends Ctrl+C and
  // SIGTERM Ctrl+Break to its process group, which a console program can handle; SIGKILL
  // terminates it.
  int stop(int signal_number = SIGTERM, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    if (running()) {
      if (signal_number == SIGKILL) {
        TerminateProcess(process_, KILLED);
      } else {
        GenerateConsoleCtrlEvent(signal_number == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT, static_cast<DWORD>(pid_));
      }
    }
    return wait(timeout);
  }

  // Waits for the end; the exit code, or -1 when it did not end in time or was terminated.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exit_code_ == KILLED ? -1 : exit_code_;
  }

 private:
  // The exit code a terminated child gets, which no test program ends with of its own.
  static constexpr int KILLED = 0x7fff'0009;

  // The job that every child joins: it ends them when the test program ends (its last handle to
  // the job closes); their own children leave it.
  static HANDLE job() {
    static const HANDLE shared = [] {
      const HANDLE made = CreateJobObjectW(nullptr, nullptr);
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags =
          JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
      SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
      return made;
    }();
    return shared;
  }

  // Appends what standard output has before `deadline` to the buffer. An anonymous pipe cannot be
  // waited on, so it is looked at every few milliseconds.
  Read read_more(std::chrono::steady_clock::time_point deadline) override {
    while (true) {
      DWORD available = 0;
      if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) return Read::closed;
      if (available > 0) {
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(output_, chunk, std::min<DWORD>(available, sizeof chunk), &got, nullptr) || got == 0) {
          return Read::closed;
        }
        buffer_.append(chunk, got);
        return Read::more;
      }
      if (std::chrono::steady_clock::now() >= deadline) return Read::timed_out;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
  int pid_ = -1;
  int exit_code_ = 0;
};

}  // namespace qv::testing_support
