#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/console.h"
#include "core/wide_text.h"

namespace qv {
namespace {

constexpr wchar_t PASSWORD_VARIABLE[] = L"QUARNVALE_PASSWORD";

CancelFlag* interrupt_target = nullptr;
// Set before the handler is installed and never changed afterwards.
std::optional<std::string> interrupt_last_line;

BOOL WINAPI on_console_event(DWORD event) {
  // Closing the window, logging off and shutting down are left to the next handler.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (interrupt_target != nullptr && !interrupt_target->load()) {
    interrupt_target->store(true);
    if (!interrupt_last_line) std::fputs("\nInterrupted: stopping... (press Ctrl+C again to end at once)\n", stderr);
    // TRUE marks the event as handled, which keeps the default handler from ending the process
    // while the flow stops.
    return TRUE;
  }
  if (interrupt_last_line) {
    std::fwrite(interrupt_last_line->data(), 1, interrupt_last_line->size(), stdout);
    // The line has to leave the stream's buffer before the process ends.
    std::fflush(stdout);
    ExitProcess(130);
  }
  return FALSE;  // the default handler ends the process
}

}  // namespace

void use_parent_console() {
  const auto redirected = [](DWORD stream) {
    const HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
  };
  const bool input = redirected(STD_INPUT_HANDLE);
  const bool output = redirected(STD_OUTPUT_HANDLE);
  const bool errors = redirected(STD_ERROR_HANDLE);
  // Attached even with every stream redirected: a console's Ctrl+C reaches only the programs
  // attached to it, and a GUI program is attached to none until it asks, so a run whose output
  // goes to a file would go on unseen after the player's Ctrl+C.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from the desktop: nobody to tell
  // The system handles follow the C streams, as the password prompt reads the input handle.
  const auto reopen = [](const char* device, const char* mode, FILE* stream, DWORD which) {
    if (std::freopen(device, mode, stream) != nullptr) {
      SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
    }
  };
  if (!input) reopen("CONIN$", "r", stdin, STD_INPUT_HANDLE);
  if (!output) reopen("CONOUT$", "w", stdout, STD_OUTPUT_HANDLE);
  if (!errors) reopen("CONOUT$", "w", stderr, STD_ERROR_HANDLE);
  std::cout.clear();
  std::cerr.clear();
}

bool error_stream_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

std::size_t error_stream_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  // Both window edges are inclusive: Left 0 and Right 119 make 120 columns. The visible window
  // counts, not the wider buffer behind it.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

std::optional<std::string> take_password_from_environment() {
  const wchar_t* value = _wgetenv(PASSWORD_VARIABLE);
  if (value == nullptr) return std::nullopt;
  std::string password = wide_to_utf8(value);
  // An empty value removes the variable in the Windows C runtime. The password is converted first
  // because this call may invalidate the pointer.
  _wputenv_s(PASSWORD_VARIABLE, L"");
  return password;
}

std::optional<std::string> ask_password(const std::string& prompt) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a file or pipe, which is how redirected input is recognised. The mode
  // it yields is put back after reading.
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return std::nullopt;
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  // The prompt goes to the console itself: with the error stream redirected the player would
  // otherwise wait on a prompt never shown.
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  const auto show = [console](const std::string& text) {
    const std::wstring wide = utf8_to_wide(text);
    DWORD written = 0;
    if (console != INVALID_HANDLE_VALUE)
      WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  };
  show(prompt);
  std::wstring line;
  wchar_t unit = 0;
  DWORD got = 0;
  bool ended = false;
  // Reads one UTF-16 unit at a time and converts only the finished line, so a character made of
  // two units stays intact.
  while (ReadConsoleW(input, &unit, 1, &got, nullptr) && got == 1) {
    if (unit == L'\n') {
      ended = true;
      break;
    }
    // Enter arrives as "\r\n": the first is dropped here, the second ends the loop.
    if (unit != L'\r') line.push_back(unit);
  }
  SetConsoleMode(input, mode);
  show("\n");
  if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
  // Separates a read that stopped early from an empty line, which is returned as an empty
  // password.
  if (!ended) return std::nullopt;
  return wide_to_utf8(line);
}

void cancel_on_interrupt(CancelFlag& cancel, std::optional<std::string> last_line) {
  // Both globals are set before the handler is registered, since it can run at once. The flag is
  // not copied and must outlive it.
  interrupt_target = &cancel;
  interrupt_last_line = std::move(last_line);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace qv
