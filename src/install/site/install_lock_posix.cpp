#include <system_error>

#include "install/site/install_lock.h"

namespace qv {

void InstallLock::release_removing_folder() {
  // Removed while still held, so nobody takes a lock file that is about to go: one who opened it
  // before finds, once it has the lock, that the file at the path is another (FileLock).
  std::error_code ignored;
  std::filesystem::remove_all(path_.parent_path(), ignored);
  lock_.reset();
}

}  // namespace qv
