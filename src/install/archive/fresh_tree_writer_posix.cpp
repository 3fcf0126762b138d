#include "install/archive/fresh_tree_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qv {

namespace {

timespec modification_time(const FreshTreeWriter::Times& times) {
  return {static_cast<time_t>(*times.mtime_seconds), times.mtime_nanoseconds};
}

// Sets the modification time of what `path` names itself (a link is not followed); the access time
// stays the time it was made.
void set_times(const std::string& path, const FreshTreeWriter::Times& times) {
  if (!times.mtime_seconds) return;
  const timespec both[2] = {{0, UTIME_OMIT}, modification_time(times)};
  ::utimensat(AT_FDCWD, path.c_str(), both, AT_SYMLINK_NOFOLLOW);
}

// Whether `path` is a real folder (not a link to one).
bool is_real_folder(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

struct FreshTreeWriter::Platform {};  // nothing of its own here: the file is file_

bool FreshTreeWriter::available() { return true; }

FreshTreeWriter::FreshTreeWriter(std::filesystem::path root) : root_(std::move(root)) {
  root_text_ = root_.native();
  if (!root_text_.ends_with('/')) root_text_ += '/';
}

FreshTreeWriter::~FreshTreeWriter() {
  if (file_ >= 0) ::close(file_);
}

// Each folder on the way is made once; the writer's list, not the disk, says which exist. A folder
// found standing where the list has none is taken only when it is a real folder (a file system that
// folds letter case makes "A" and "a" one folder).
void FreshTreeWriter::make_parents(const std::string& key, const std::string& name) {
  for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
    std::string folder = key.substr(0, slash);
    if (made_.contains(folder)) continue;
    const std::string path = root_text_ + folder;
    if (::mkdir(path.c_str(), 0777) != 0 && !(errno == EEXIST && is_real_folder(path))) fail(name, errno);
    made_.insert(std::move(folder));
  }
}

void FreshTreeWriter::make_folder(const std::string& key, const std::string& name, unsigned mode, const Times& times) {
  make_parents(key, name);
  const std::string path = root_text_ + key;
  if (!made_.contains(key)) {
    // Never less than the owner's full access while the build is written into it.
    const mode_t created = ((mode & 0777) | 0700) & 0775;
    if (::mkdir(path.c_str(), created) != 0 && !(errno == EEXIST && is_real_folder(path))) fail(name, errno);
    made_.insert(key);
  }
  if (times.mtime_seconds) folder_times_.emplace_back(path, times);
}

void FreshTreeWriter::make_link(const std::string& key, const std::string& name, const std::string& target,
                                const Times& times) {
  make_parents(key, name);
  const std::string path = root_text_ + key;
  if (::symlink(target.c_str(), path.c_str()) != 0) fail(name, errno);
  set_times(path, times);
}

void FreshTreeWriter::open_file(const std::string& key, const std::string& name, unsigned mode) {
  make_parents(key, name);
  const std::string path = root_text_ + key;
  constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  file_ = ::open(path.c_str(), FLAGS, static_cast<mode_t>(mode & 0777));
  // A file system that folds letter case finds the file of another name there: it is replaced, as
  // the archive's later entry wins. Never through a link: O_EXCL and O_NOFOLLOW create anew or fail.
  if (file_ < 0 && errno == EEXIST) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::unlink(path.c_str()) == 0) {
      file_ = ::open(path.c_str(), FLAGS, static_cast<mode_t>(mode & 0777));
    } else {
      errno = EEXIST;
    }
  }
  if (file_ < 0) fail(name, errno);
  file_name_ = name;
  written_to_ = 0;
}

void FreshTreeWriter::write(const void* bytes, std::size_t size, std::int64_t offset) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t written = ::pwrite(file_, next, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fail(file_name_, written < 0 ? errno : ENOSPC);
    next += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  if (offset > written_to_) written_to_ = offset;
}

void FreshTreeWriter::close_file(const Times& times) {
  if (times.mtime_seconds) {
    const timespec both[2] = {{0, UTIME_OMIT}, modification_time(times)};
    ::futimens(file_, both);
  }
  const int closed = ::close(file_);
  file_ = -1;
  if (closed != 0 && errno != EINTR) fail(file_name_, errno);
}

// Once every entry is written: a file made in a folder afterwards would change its time again.
void FreshTreeWriter::finish() {
  for (const auto& [path, times] : folder_times_) set_times(path, times);
  folder_times_.clear();
}

}  // namespace qv
