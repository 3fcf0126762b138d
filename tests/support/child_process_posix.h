#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_output.h"

extern char** environ;

namespace qv::testing_support {

// A program started for one test: its standard output comes through a pipe, its error stream goes
// to a file. Killed and reaped when the object goes away, whatever the test did.
class ChildProcess final : public ChildOutput {
 public:
  // `environment` replaces the test's own environment when given. Standard input reads `input`, then
  // ends; nothing when no input is given.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::filesystem::path& error_file,
               const std::optional<std::vector<std::string>>& environment = std::nullopt,
               const std::string& input = "") {
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = environment.value_or(std::vector<std::string>());
    std::vector<char*> envp;
    for (auto& item : env_text) envp.push_back(item.data());
    envp.push_back(nullptr);
    char* const* child_env = environment ? envp.data() : environ;

    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int input_ends[2];
    if (pipe2(input_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls here. The child dies with the test program, so a test that
      // crashes leaves no server behind.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int errors = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (errors < 0 || dup2(input_ends[0], STDIN_FILENO) < 0 || dup2(pipe_ends[1], STDOUT_FILENO) < 0 ||
          dup2(errors, STDERR_FILENO) < 0) {
        _exit(127);
      }
      execve(program.c_str(), argv.data(), child_env);
      _exit(127);
    }
    close(pipe_ends[1]);
    close(input_ends[0]);
    // A short input fits the pipe's buffer: written at once, then the input ends.
    if (!input.empty()) {
      [[maybe_unused]] const auto written = write(input_ends[1], input.data(), input.size());
    }
    close(input_ends[1]);
    output_ = pipe_ends[0];
    if (pid_ < 0) throw std::runtime_error("cannot start " + program);
  }

  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(output_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Reaps the process when it has ended.
  bool running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
  }

  // Sends `signal_number` (nothing when it already ended) and waits for the end; the exit code,
  // or -1 when it did not end in time or was ended by a signal.
  int stop(int signal_number = SIGTERM, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    if (running()) kill(pid_, signal_number);
    return wait(timeout);
  }

  // Waits for the end; the exit code, or -1 when it did not end in time or was ended by a signal.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  // Appends what standard output has before `deadline` to the buffer.
  Read read_more(std::chrono::steady_clock::time_point deadline) override {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{output_, POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return Read::timed_out;
    char chunk[4096];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got <= 0) return Read::closed;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return Read::more;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  int status_ = 0;
};

}  // namespace qv::testing_support
