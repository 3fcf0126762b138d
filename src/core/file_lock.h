#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace qv {

// An exclusive lock on a file, held by the system for as long as this object lives, so that
// launcher processes take turns at what the file guards. A process that is killed releases it at
// once. The file is opened (made when missing) never through a link. On POSIX the lock is the one
// on the file at `path` when it is taken: a holder that removes the file before it releases leaves
// nobody locking a file that is gone.
class FileLock {
 public:
  // Locks `path`, waiting while another holds it. Throws Failure with the system's message when the
  // file cannot be opened or locked.
  explicit FileLock(const std::filesystem::path& path);
  // Locks `path` when nobody holds it; nullptr when another does. Throws as the constructor.
  static std::unique_ptr<FileLock> try_take(const std::filesystem::path& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}

  std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
};

}  // namespace qv
