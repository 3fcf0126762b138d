#include <system_error>

#include "core/errors.h"
#include "install/site/folder_link.h"

namespace qv {
namespace fs = std::filesystem;

void make_folder_link(const fs::path& link, const fs::path& target) {
  std::error_code error;
  fs::create_directory_symlink(target, link, error);
  if (error) throw Failure(error.message());
}

bool is_folder_link(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

bool remove_folder_link(const fs::path& path) {
  if (!is_folder_link(path)) return false;
  std::error_code error;
  fs::remove(path, error);
  return !error;
}

}  // namespace qv
