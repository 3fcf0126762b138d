#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace qv {

// Keeps a second launcher started from the same folder out of an install while one runs: both
// would write the same partial download and staging folder. The lock is a file locked by the
// system, so a launcher that is killed releases it at once.
class InstallLock {
 public:
  // Takes the lock file `path` (its folder created when missing); nullptr when another process
  // holds it. Throws Failure when the file cannot be made.
  static std::unique_ptr<InstallLock> try_take(const std::filesystem::path& path);
  ~InstallLock();
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

  // Releases the lock and removes the folder that holds the lock file, with everything in it;
  // failures are ignored.
  void release_removing_folder();

 private:
  InstallLock(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  void release();

  std::filesystem::path path_;
  std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
};

}  // namespace qv
