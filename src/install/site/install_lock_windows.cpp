#include <windows.h>

#include <system_error>

#include "core/errors.h"
#include "core/path_text.h"
#include "install/site/install_lock.h"

namespace qv {

std::unique_ptr<InstallLock> InstallLock::try_take(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  // Opened without sharing: a second launcher cannot open it while this one holds it. A link in its
  // place is opened itself, never followed.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return nullptr;
    throw Failure("Cannot write " + path_to_utf8(path) + ": " + std::system_category().message(static_cast<int>(code)));
  }
  return std::unique_ptr<InstallLock>(new InstallLock(path, reinterpret_cast<std::intptr_t>(file)));
}

void InstallLock::release() {
  if (handle_ == 0) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = 0;
}

void InstallLock::release_removing_folder() {
  // A file open on Windows cannot be removed, so the lock goes first.
  release();
  std::error_code ignored;
  std::filesystem::remove_all(path_.parent_path(), ignored);
}

InstallLock::~InstallLock() { release(); }

}  // namespace qv
