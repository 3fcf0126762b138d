#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace qv {

struct CFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// A file opened through the C library. Its calls set errno to the error of the system call that
// failed, which a stream's state does not tell; a failure message takes errno right after the call.
using CFile = std::unique_ptr<std::FILE, CFileCloser>;

// Opens `path` with fopen's `mode` ("rb", "ab"), the path given as the system takes it; empty, with
// errno set, when it cannot be opened.
CFile open_c_file(const std::filesystem::path& path, const char* mode);

// Creates `path` for writing raw bytes as git creates its lock files: only when nothing stands
// there, and never through a link in its place (O_CREAT | O_EXCL | O_NOFOLLOW), so a link planted in
// a work folder cannot redirect the write. Empty, with errno set (EEXIST when something is there),
// when it cannot be made.
CFile create_c_file(const std::filesystem::path& path);

// Writes what the C library holds of `file` and waits until the system has it on the disk; false,
// with errno set, when that fails. A file renamed into place after this is whole after a crash.
bool sync_c_file(std::FILE* file);

// Moves `file`'s position to `offset` bytes from its start, past 2 GiB too; false, with errno set,
// when that fails.
bool seek_c_file(std::FILE* file, std::int64_t offset);

// Cuts (or extends) `file` to `size` bytes, what the C library holds of it written first; false,
// with errno set, when that fails.
bool truncate_c_file(std::FILE* file, std::int64_t size);

}  // namespace qv
