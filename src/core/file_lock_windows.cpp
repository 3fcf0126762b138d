#include <windows.h>

#include <system_error>

#include "core/errors.h"
#include "core/file_lock.h"
#include "core/path_text.h"

namespace qv {

FileLock::FileLock(const std::filesystem::path& path) {
  const auto refuse = [&](const char* what, DWORD code) {
    throw Failure(std::string(what) + path_to_utf8(path) + ": " +
                  std::system_category().message(static_cast<int>(code)));
  };
  // Shared opening, so that the next launcher can open it and wait in LockFileEx; a link in its
  // place is opened itself, never followed.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) refuse("Cannot write ", GetLastError());
  OVERLAPPED whole_file{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole_file)) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    refuse("Cannot lock ", code);
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

// Closing the handle releases its lock.
FileLock::~FileLock() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

}  // namespace qv
