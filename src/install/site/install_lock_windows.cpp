#include <system_error>

#include "install/site/install_lock.h"

namespace qv {

void InstallLock::release_removing_folder() {
  // A file open on Windows cannot be removed, so the lock goes first.
  lock_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(path_.parent_path(), ignored);
}

}  // namespace qv
