#include "install/index/symbolic_link.h"

namespace qv {

void make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& at, bool to_folder) {
  if (to_folder) {
    std::filesystem::create_directory_symlink(target, at);
  } else {
    std::filesystem::create_symlink(target, at);
  }
}

}  // namespace qv
