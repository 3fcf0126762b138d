#include "core/own_folder.h"

#include <system_error>

#include "core/errors.h"
#include "core/path_text.h"

namespace qv {

void remove_link_in_place(const std::filesystem::path& path) {
  std::error_code ignored;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored))) {
    std::filesystem::remove(path, ignored);
  }
}

void make_own_folder(const std::filesystem::path& path) {
  remove_link_in_place(path);
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) throw Failure("Cannot create " + path_to_utf8(path) + ": " + error.message());
}

}  // namespace qv
