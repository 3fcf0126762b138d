#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/atomic_file_replace.h"
#include "core/errors.h"
#include "core/path_text.h"

namespace qv {

void replace_file(const std::filesystem::path& path, const std::filesystem::path& temporary, std::string_view bytes,
                  FileAccess access) {
  const auto refuse = [&](int error_number) {
    fail_write("Cannot write " + path_to_utf8(path) + ": " + std::generic_category().message(error_number),
               std::error_code(error_number, std::generic_category()));
  };
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) refuse(errno);

  const auto fail = [&](int error_number) {
    ::close(fd);
    ::unlink(temporary.c_str());
    refuse(error_number);
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    refuse(error_number);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    refuse(error_number);
  }
}

}  // namespace qv
