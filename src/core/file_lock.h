#pragma once

#include <cstdint>
#include <filesystem>

namespace qv {

// An exclusive lock on a file, held by the system for as long as this object lives, so that
// launcher processes on one data folder take turns at a file they read and write back whole. A
// process that is killed releases it at once. Taking it waits while another holds it.
class FileLock {
 public:
  // Opens (making it when missing, never through a link) and locks `path`. Throws Failure with
  // the system's message when the file cannot be opened or locked.
  explicit FileLock(const std::filesystem::path& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
};

}  // namespace qv
