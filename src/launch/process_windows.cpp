#include <windows.h>

#include "core/wide_text.h"
#include "launch/process.h"
#include "launch/started_games.h"
#include "launch/windows_command_line.h"

namespace qv {
namespace {

class WindowsChild : public ChildProcess {
 public:
  WindowsChild(HANDLE process, DWORD pid) : process_(process), pid_(pid) {}
  ~WindowsChild() override { CloseHandle(process_); }
  WindowsChild(const WindowsChild&) = delete;
  WindowsChild& operator=(const WindowsChild&) = delete;

  long long pid() const override { return pid_; }

  std::optional<long long> exit_code() override {
    DWORD code = 0;
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(process_, &code)) {
      return std::nullopt;
    }
    return static_cast<long long>(code);
  }

 private:
  HANDLE process_;
  DWORD pid_;
};

std::string system_error_text(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length == 0 ? L"Error " + std::to_wstring(error) : std::wstring(buffer, length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return wide_to_utf8(text);
}

std::unique_ptr<ChildProcess> create(const std::wstring& application, std::wstring command_line,
                                     const std::filesystem::path& working_directory) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // A group of its own keeps console control events meant for the launcher away from the game.
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                      nullptr, working_directory.c_str(), &startup, &info)) {
    throw SpawnError(system_error_text(GetLastError()));
  }
  CloseHandle(info.hThread);
  return std::make_unique<WindowsChild>(info.hProcess, info.dwProcessId);
}

std::wstring command_interpreter() {
  std::wstring folder(MAX_PATH, L'\0');
  const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  if (length == 0 || length >= folder.size()) throw SpawnError(system_error_text(GetLastError()));
  folder.resize(length);
  return folder + L"\\cmd.exe";
}

}  // namespace

std::unique_ptr<ChildProcess> start_program(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments,
                                            const std::filesystem::path& working_directory) {
  std::vector<std::wstring> argv = {program.wstring()};
  for (const auto& argument : arguments) argv.push_back(utf8_to_wide(argument));
  return create(program.wstring(), windows_command_line(argv), working_directory);
}

std::unique_ptr<ChildProcess> start_command_script(const std::filesystem::path& script,
                                                   const std::filesystem::path& working_directory) {
  // The interpreter is named by its full path so no cmd.exe in the working directory or PATH is run.
  return create(command_interpreter(), command_script_line(script.wstring()), working_directory);
}

std::filesystem::path find_program(const std::string& name, const std::filesystem::path& working_directory) {
  const std::wstring wide = utf8_to_wide(name);
  if (wide.find_first_of(L"\\/:") != std::wstring::npos) {
    const std::filesystem::path path = working_directory / wide;
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  } else if (!wide.empty()) {
    std::wstring found(32768, L'\0');
    const DWORD length =
        SearchPathW(nullptr, wide.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length > 0 && length < found.size()) {
      found.resize(length);
      return std::filesystem::path(found);
    }
  }
  throw SpawnError("The launch options' program " + name + " was not found.");
}

std::vector<std::string> command_script_words(const std::filesystem::path&) {
  throw SpawnError("Launch options cannot start a game client that is a command script (.cmd or .bat).");
}

std::optional<std::string> process_start_mark(long long pid) {
  if (pid <= 0 || pid > static_cast<long long>(MAXDWORD)) return std::nullopt;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return std::nullopt;
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  std::optional<std::string> mark;
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT && GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    mark = std::to_string((static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
  }
  CloseHandle(process);
  return mark;
}

}  // namespace qv
