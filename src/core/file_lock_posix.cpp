/*
 * Holds the lock through flock on a descriptor that stays open until the destructor closes it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/errors.h"
#include "core/file_lock.h"
#include "core/path_text.h"

namespace qv {

FileLock::FileLock(const std::filesystem::path& path) {
  const auto refuse = [&](const char* what, int error_number) {
    throw Failure(std::string(what) + path_to_utf8(path) + ": " + std::generic_category().message(error_number));
  };
  // O_CLOEXEC keeps a started program from inheriting the descriptor and holding the lock longer
  // than this object.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) refuse("Cannot write ", errno);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Saved first, since close may change errno.
    const int error_number = errno;
    ::close(fd);
    refuse("Cannot lock ", error_number);
  }
  handle_ = fd;
}

FileLock::~FileLock() { ::close(static_cast<int>(handle_)); }

}  // namespace qv
