#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/errors.h"
#include "install/site/install_lock.h"

namespace qv {

std::unique_ptr<InstallLock> InstallLock::try_take(const std::filesystem::path& path) {
  for (;;) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // The lock is the launcher's own file: a link in its place is removed, and never followed.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) std::filesystem::remove(path, error);
    // A link made in its place since is refused rather than followed, so no file is made outside.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      const int error_number = errno;
      throw Failure("Cannot write " + path.string() + ": " + std::generic_category().message(error_number));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error_number = errno;
      ::close(fd);
      if (error_number == EWOULDBLOCK) return nullptr;  // held by another launcher
      throw Failure("Cannot lock " + path.string() + ": " + std::generic_category().message(error_number));
    }
    // The holder before us may have removed the file between our open and our lock; a lock on a
    // file no longer at `path` excludes nobody, so take the one there now.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return std::unique_ptr<InstallLock>(new InstallLock(path, fd));
    }
    ::close(fd);
  }
}

void InstallLock::release() {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

void InstallLock::release_removing_folder() {
  // Removed while still held, so nobody takes a lock file that is about to go.
  std::error_code ignored;
  std::filesystem::remove_all(path_.parent_path(), ignored);
  release();
}

InstallLock::~InstallLock() { release(); }

}  // namespace qv
