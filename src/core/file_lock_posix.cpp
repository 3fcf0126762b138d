#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/errors.h"
#include "core/file_lock.h"
#include "core/path_text.h"

namespace qv {
namespace {

// A descriptor of `path` locked, waiting for the lock or not; -1 when not waiting and another
// process holds it.
int open_locked(const std::filesystem::path& path, bool wait) {
  const auto refuse = [&](const char* what, int error_number) {
    throw Failure(std::string(what) + path_to_utf8(path) + ": " + std::generic_category().message(error_number));
  };
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) refuse("Cannot write ", errno);
    while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const int error_number = errno;
      ::close(fd);
      if (!wait && error_number == EWOULDBLOCK) return -1;  // held by another launcher
      refuse("Cannot lock ", error_number);
    }
    // The holder before us may have removed the file between our open and our lock; a lock on a
    // file no longer at `path` excludes nobody, so take the one there now.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return fd;
    }
    ::close(fd);
  }
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& path) : handle_(open_locked(path, true)) {}

std::unique_ptr<FileLock> FileLock::try_take(const std::filesystem::path& path) {
  const int fd = open_locked(path, false);
  return fd < 0 ? nullptr : std::unique_ptr<FileLock>(new FileLock(static_cast<std::intptr_t>(fd)));
}

FileLock::~FileLock() { ::close(static_cast<int>(handle_)); }

}  // namespace qv
