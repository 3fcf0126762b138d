#pragma once

#include <filesystem>
#include <memory>

#include "core/file_lock.h"

namespace qv {

// Keeps a second launcher started from the same folder out of an install while one runs: both
// would write the same partial download and staging folder. The lock is a file locked by the
// system (FileLock), so a launcher that is killed releases it at once.
class InstallLock {
 public:
  // Takes the lock file `path` (its folder created when missing, a link in its place removed);
  // nullptr when another process holds it. Throws Failure when the file cannot be made.
  static std::unique_ptr<InstallLock> try_take(const std::filesystem::path& path);

  // Releases the lock and removes the folder that holds the lock file, with everything in it;
  // failures are ignored.
  void release_removing_folder();

 private:
  InstallLock(std::filesystem::path path, std::unique_ptr<FileLock> lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}

  std::filesystem::path path_;
  std::unique_ptr<FileLock> lock_;
};

}  // namespace qv
