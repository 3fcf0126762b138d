#pragma once

// The platform's replace step of write_file_atomically (atomic_file_posix.cpp,
// atomic_file_windows.cpp).

#include <filesystem>
#include <string_view>

#include "core/atomic_file.h"

namespace qv {

// Writes `bytes` to the new file `temporary`, flushes it to the disk and moves it over `path` in
// one step. With `owner_only` the file is readable and writable by its owner alone: created with
// mode 0600 on POSIX; on Windows it gets a protected access list that lets in the current user
// alone, so a session file in a shared folder (a portable install under C:\Games, which every local
// user may read) keeps its token to its owner, and the move is itself written through. Throws
// Failure with the system's message; `temporary` is removed then and `path` is untouched.
void replace_file(const std::filesystem::path& path, const std::filesystem::path& temporary, std::string_view bytes,
                  FileAccess access);

}  // namespace qv
