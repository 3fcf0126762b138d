#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/c_file.h"

namespace qv {

// The narrow fopen would read the path in the ANSI code page; the wide one takes it whole.
CFile open_c_file(const std::filesystem::path& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  return CFile(_wfopen(path.c_str(), wide_mode.c_str()));
}

// _O_EXCL fails on anything in the path's place, a link included, so nothing is written through one.
CFile create_c_file(const std::filesystem::path& path) {
  const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return CFile();
  std::FILE* file = _wfdopen(fd, L"wb");
  if (file == nullptr) _close(fd);
  return CFile(file);
}

bool sync_c_file(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool seek_c_file(std::FILE* file, std::int64_t offset) { return _fseeki64(file, offset, SEEK_SET) == 0; }

// _chsize_s returns the error rather than setting errno.
bool truncate_c_file(std::FILE* file, std::int64_t size) {
  if (std::fflush(file) != 0) return false;
  const errno_t error = _chsize_s(_fileno(file), size);
  if (error != 0) errno = error;
  return error == 0;
}

}  // namespace qv
