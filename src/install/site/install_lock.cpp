#include "install/site/install_lock.h"

#include <system_error>

#include "core/own_folder.h"

namespace qv {

std::unique_ptr<InstallLock> InstallLock::try_take(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  // The lock is the launcher's own file: a link in its place is removed, and one made since is
  // opened itself, never followed.
  remove_link_in_place(path);
  auto lock = FileLock::try_take(path);
  if (!lock) return nullptr;
  return std::unique_ptr<InstallLock>(new InstallLock(path, std::move(lock)));
}

}  // namespace qv
