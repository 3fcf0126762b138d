#include <windows.h>

#include <system_error>

#include "core/errors.h"
#include "core/extended_path.h"
#include "core/path_text.h"
#include "install/site/tree_durability.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void cannot_write(const fs::path& path, DWORD error) {
  throw Failure("Cannot write " + path_to_utf8(path) + ": " + std::system_category().message(static_cast<int>(error)));
}

}  // namespace

void make_tree_durable(const fs::path& folder) {
  std::error_code error;
  fs::recursive_directory_iterator it(extended_length_path(folder), error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_symlink(error) || !it->is_regular_file(error) || error) continue;
    const HANDLE file =
        CreateFileW(it->path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file marked read-only, or held open by a program that shares no writing (a file linked
    // unchanged from Game while the game runs), cannot be opened to be flushed: the system writes
    // it out in its own time.
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION) continue;
      cannot_write(plain_path(it->path()), GetLastError());
    }
    const BOOL flushed = FlushFileBuffers(file);
    const DWORD flush_error = GetLastError();
    CloseHandle(file);
    if (!flushed) cannot_write(plain_path(it->path()), flush_error);
  }
  if (error) throw Failure("Cannot write " + path_to_utf8(folder) + ": " + error.message());
}

}  // namespace qv
