#include <fcntl.h>
#include <unistd.h>

#include "core/c_file.h"

namespace qv {

CFile open_c_file(const std::filesystem::path& path, const char* mode) { return CFile(std::fopen(path.c_str(), mode)); }

CFile create_c_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return CFile();
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return CFile(file);
}

bool sync_c_file(std::FILE* file) { return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0; }

bool seek_c_file(std::FILE* file, std::int64_t offset) {
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool truncate_c_file(std::FILE* file, std::int64_t size) {
  return std::fflush(file) == 0 && ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0;
}

}  // namespace qv
