#include "core/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "core/errors.h"

#ifdef _WIN32
#include "core/atomic_file_windows.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qv {
namespace {

std::string system_message(int error_number) { return std::generic_category().message(error_number); }

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::random_device random;
  auto name = path.filename();
  name += ".tmp-" + std::to_string(random() % 1000000000u);
  return path.parent_path() / name;
}

}  // namespace

#ifdef _WIN32
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
  replace_file(path, temporary_sibling(path), bytes, access);
}
#else
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
  const auto temporary = temporary_sibling(path);
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw Failure("Cannot write " + path.string() + ": " + system_message(errno));

  const auto fail = [&](int error_number) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw Failure("Cannot write " + path.string() + ": " + system_message(error_number));
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    throw Failure("Cannot write " + path.string() + ": " + system_message(error_number));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    throw Failure("Cannot write " + path.string() + ": " + system_message(error_number));
  }
}
#endif

std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("Cannot read " + path.string() + ": " + system_message(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Failure("Cannot read " + path.string() + ": " + system_message(errno));
  return bytes;
}

}  // namespace qv
