#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv::testing_support {

// A child's standard output, read by lines or until it holds a text; the platform's ChildProcess
// says how more of it is read.
class ChildOutput {
 public:
  // The next line of standard output without its line break (a Windows one too); nothing when the
  // output ends or no line arrives in time.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (read_more(deadline) != Read::more) return std::nullopt;
    }
  }

  // Reads standard output until what came holds `text`, which need not end a line (a prompt); false
  // when it closes or `timeout` passes first.
  bool output_holds(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (buffer_.find(text) == std::string::npos) {
      if (read_more(deadline) != Read::more) return false;
    }
    return true;
  }

  // Every remaining line of standard output, until it closes or `timeout` passes.
  std::vector<std::string> read_lines(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::vector<std::string> lines;
    while (auto line = read_line(timeout)) lines.push_back(*line);
    return lines;
  }

  // Reads standard output until it closes (every process that could write to it has ended or let
  // it go); false when it is still open after `timeout`.
  bool output_closes(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Read read;
    while ((read = read_more(deadline)) == Read::more) {
    }
    return read == Read::closed;
  }

 protected:
  enum class Read { more, closed, timed_out };

  ChildOutput() = default;
  ~ChildOutput() = default;

  // Appends what standard output has before `deadline` to the buffer.
  virtual Read read_more(std::chrono::steady_clock::time_point deadline) = 0;

  std::string buffer_;
};

}  // namespace qv::testing_support
