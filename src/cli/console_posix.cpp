#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "cli/console.h"

namespace qv {
namespace {

constexpr char PASSWORD_VARIABLE[] = "QUARNVALE_PASSWORD";

CancelFlag* interrupt_target = nullptr;
// Set before the handler is installed and never changed afterwards, so the handler may read it.
std::optional<std::string> interrupt_last_line;
termios prompt_terminal{};

void write_all(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, text, size);
    if (written <= 0) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

void on_interrupt(int) {
  if (interrupt_target != nullptr && !interrupt_target->load()) {
    interrupt_target->store(true);
    if (interrupt_last_line) return;
    constexpr char NOTICE[] = "\nInterrupted: stopping… (press Ctrl+C again to end at once)\n";
    write_all(STDERR_FILENO, NOTICE, sizeof NOTICE - 1);
    return;
  }
  if (interrupt_last_line) {
    write_all(STDOUT_FILENO, interrupt_last_line->data(), interrupt_last_line->size());
    _exit(130);
  }
  signal(SIGINT, SIG_DFL);
  raise(SIGINT);
}

void on_interrupt_at_prompt(int) {
  tcsetattr(STDIN_FILENO, TCSANOW, &prompt_terminal);
  signal(SIGINT, SIG_DFL);
  raise(SIGINT);
}

}  // namespace

void use_parent_console() {}

bool error_stream_is_terminal() { return isatty(STDERR_FILENO) == 1; }

std::size_t error_stream_columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::optional<std::string> take_password_from_environment() {
  const char* value = std::getenv(PASSWORD_VARIABLE);
  if (value == nullptr) return std::nullopt;
  std::string password(value);
  unsetenv(PASSWORD_VARIABLE);
  return password;
}

std::optional<std::string> ask_password(const std::string& prompt) {
  if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &prompt_terminal) != 0) return std::nullopt;
  struct sigaction restore {};
  restore.sa_handler = on_interrupt_at_prompt;
  struct sigaction previous {};
  sigaction(SIGINT, &restore, &previous);
  termios silent = prompt_terminal;
  silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);

  // The prompt goes to the terminal the password is typed on: with the error stream redirected
  // (2>/dev/null) the player would otherwise wait on a prompt never shown.
  const int terminal = open("/dev/tty", O_WRONLY | O_CLOEXEC);
  const int prompt_fd = terminal >= 0 ? terminal : STDERR_FILENO;
  write_all(prompt_fd, prompt.data(), prompt.size());
  std::string password;
  const bool read = static_cast<bool>(std::getline(std::cin, password));
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &prompt_terminal);
  sigaction(SIGINT, &previous, nullptr);
  write_all(prompt_fd, "\n", 1);
  if (terminal >= 0) close(terminal);
  if (!read) return std::nullopt;
  return password;
}

void cancel_on_interrupt(CancelFlag& cancel, std::optional<std::string> last_line) {
  interrupt_target = &cancel;
  interrupt_last_line = std::move(last_line);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace qv
