#pragma once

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

}  // namespace qv
