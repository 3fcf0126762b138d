#include <windows.h>

#include <system_error>

#include "core/errors.h"
#include "core/file_lock.h"
#include "core/path_text.h"

namespace qv {
namespace {

// A handle of `path` locked, waiting for the lock or not; nullptr when not waiting and another
// process holds it. Windows removes no file that is open without FILE_SHARE_DELETE, so the locked
// file is always the one at `path`.
HANDLE open_locked(const std::filesystem::path& path, bool wait) {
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
  const DWORD flags = wait ? LOCKFILE_EXCLUSIVE_LOCK : LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
  if (!LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole_file)) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    if (!wait && code == ERROR_LOCK_VIOLATION) return nullptr;  // held by another launcher
    refuse("Cannot lock ", code);
  }
  return file;
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& path)
    : handle_(reinterpret_cast<std::intptr_t>(open_locked(path, true))) {}

std::unique_ptr<FileLock> FileLock::try_take(const std::filesystem::path& path) {
  const HANDLE file = open_locked(path, false);
  return file == nullptr ? nullptr : std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(file)));
}

// Closing the handle releases its lock.
FileLock::~FileLock() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

}  // namespace qv
