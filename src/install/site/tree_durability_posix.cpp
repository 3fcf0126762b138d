#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/errors.h"
#include "core/path_text.h"
#include "install/site/tree_durability.h"

namespace qv {

void make_tree_durable(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // One sync of the whole file system costs far less than a flush of each of thousands of files.
  if (fd < 0 || ::syncfs(fd) != 0) {
    const int error_number = errno;
    if (fd >= 0) ::close(fd);
    throw Failure("Cannot write " + path_to_utf8(folder) + ": " + std::generic_category().message(error_number));
  }
  ::close(fd);
}

}  // namespace qv
