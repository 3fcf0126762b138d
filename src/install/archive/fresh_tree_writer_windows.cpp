#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/extended_path.h"
#include "core/wide_text.h"
#include "install/archive/fresh_tree_writer.h"

namespace qv {

namespace {

[[noreturn]] void fail_with_system_error(const std::string& name, DWORD error) {
  const std::error_code code(static_cast<int>(error), std::system_category());
  fail_write("Cannot extract " + name + ": " + code.message(), code);
}

std::optional<FILETIME> file_time(const FreshTreeWriter::Times& times) {
  if (!times.mtime_seconds) return std::nullopt;
  // FILETIME counts 100-nanosecond steps from 1601-01-01.
  constexpr long long SECONDS_FROM_1601_TO_1970 = 11644473600LL;
  const long long ticks =
      (*times.mtime_seconds + SECONDS_FROM_1601_TO_1970) * 10'000'000LL + times.mtime_nanoseconds / 100;
  if (ticks < 0) return std::nullopt;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32)};
}

DWORD attributes_of(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// A real folder: not a link or junction to one.
bool is_real_folder(const std::wstring& path) {
  const DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Closes the written files on a few threads. At most MOST_OPEN wait at a time, so a slow scanner
// holds back the writing instead of piling up open files. The first close that fails is kept.
class Closer {
 public:
  ~Closer() {
    wait();
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    more_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void close(HANDLE file, std::string name) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return pending_ < MOST_OPEN; });
    if (threads_.empty()) {
      const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2U, 8U);
      for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
    }
    queue_.emplace_back(file, std::move(name));
    ++pending_;
    more_.notify_one();
  }

  // The first failed close so far: the file's name and the system's error.
  std::optional<std::pair<std::string, DWORD>> failure() {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

  // Waits until every file handed over is closed.
  void wait() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  static constexpr std::size_t MOST_OPEN = 64;

  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      more_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto [file, name] = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      const bool closed = CloseHandle(file) != 0;
      const DWORD error = closed ? ERROR_SUCCESS : GetLastError();
      lock.lock();
      if (!closed && !failure_) failure_.emplace(std::move(name), error);
      --pending_;
      room_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable more_;  // a file to close, or the end
  std::condition_variable room_;  // a close done
  std::deque<std::pair<HANDLE, std::string>> queue_;
  std::size_t pending_ = 0;  // handed over and not yet closed
  bool stopping_ = false;
  std::optional<std::pair<std::string, DWORD>> failure_;
  std::vector<std::thread> threads_;
};

struct Link {
  std::string key;
  std::string target;  // "/"-separated, relative to the link's folder
  std::string name;
};

// The key that `target`, relative to the folder of `key`, names; the extraction has checked that it
// stays inside.
std::string key_of_target(const std::string& key, const std::string& target) {
  std::vector<std::string> parts;
  const std::string joined = key.substr(0, key.find_last_of('/') + 1) + target;
  std::size_t start = 0;
  while (start <= joined.size()) {
    const std::size_t end = std::min(joined.find('/', start), joined.size());
    const std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const std::string& part : parts) resolved += (resolved.empty() ? "" : "/") + part;
  return resolved;
}

}  // namespace

struct FreshTreeWriter::Platform {
  std::wstring root;  // extended-length, with a trailing "\"
  HANDLE file = INVALID_HANDLE_VALUE;
  std::vector<std::pair<std::wstring, FILETIME>> folder_times;
  std::vector<Link> links;
  Closer closer;  // last: its threads end before the rest goes

  std::wstring path_of(const std::string& key) const {
    std::wstring path = root + utf8_to_wide(key);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
  }

  void throw_if_a_close_failed() {
    if (const auto failed = closer.failure()) fail_with_system_error(failed->first, failed->second);
  }
};

bool FreshTreeWriter::available() { return true; }

FreshTreeWriter::FreshTreeWriter(std::filesystem::path root)
    : root_(std::move(root)), platform_(std::make_unique<Platform>()) {
  platform_->root = extended_length_path(root_).wstring();
  if (!platform_->root.ends_with(L'\\')) platform_->root += L'\\';
}

FreshTreeWriter::~FreshTreeWriter() {
  if (platform_->file != INVALID_HANDLE_VALUE) CloseHandle(platform_->file);
}

void FreshTreeWriter::make_parents(const std::string& key, const std::string& name) {
  for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
    std::string folder = key.substr(0, slash);
    if (made_.contains(folder)) continue;
    const std::wstring path = platform_->path_of(folder);
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS || !is_real_folder(path)) fail_with_system_error(name, error);
    }
    made_.insert(std::move(folder));
  }
}

void FreshTreeWriter::make_folder(const std::string& key, const std::string& name, unsigned, const Times& times) {
  make_parents(key, name);
  const std::wstring path = platform_->path_of(key);
  if (!made_.contains(key)) {
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS || !is_real_folder(path)) fail_with_system_error(name, error);
    }
    made_.insert(key);
  }
  if (const auto time = file_time(times)) platform_->folder_times.emplace_back(path, *time);
}

void FreshTreeWriter::make_link(const std::string& key, const std::string& name, const std::string& target,
                                const Times&) {
  platform_->links.push_back({key, target, name});
}

void FreshTreeWriter::open_file(const std::string& key, const std::string& name, unsigned mode) {
  platform_->throw_if_a_close_failed();
  make_parents(key, name);
  const std::wstring path = platform_->path_of(key);
  const DWORD attributes = (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  const auto create = [&] {
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
  };
  HANDLE file = create();
  // A name that differs in letter case only finds the file of the archive's earlier entry: it is
  // replaced, as the later entry wins. Never a folder or a link: those are left and refused.
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    const DWORD found = attributes_of(path);
    const bool plain_file =
        found != INVALID_FILE_ATTRIBUTES && (found & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (plain_file && SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) && DeleteFileW(path.c_str())) {
      file = create();
    } else {
      SetLastError(ERROR_FILE_EXISTS);
    }
  }
  if (file == INVALID_HANDLE_VALUE) fail_with_system_error(name, GetLastError());
  platform_->file = file;
  file_name_ = name;
  written_to_ = 0;
}

void FreshTreeWriter::write(const void* bytes, std::size_t size, std::int64_t offset) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    DWORD written = 0;
    if (!WriteFile(platform_->file, next, chunk, &written, &at)) fail_with_system_error(file_name_, GetLastError());
    if (written == 0) fail_with_system_error(file_name_, ERROR_DISK_FULL);
    next += written;
    size -= written;
    offset += written;
  }
  if (offset > written_to_) written_to_ = offset;
}

void FreshTreeWriter::close_file(const Times& times) {
  const HANDLE file = std::exchange(platform_->file, INVALID_HANDLE_VALUE);
  if (const auto time = file_time(times)) SetFileTime(file, nullptr, nullptr, &*time);
  platform_->closer.close(file, file_name_);
}

// Once every entry is written: the closes waited for, the links made (a link names a folder when
// its target is one now; nothing of the archive lies below a link), then the folders' times, which
// a file made in them would change again.
void FreshTreeWriter::finish() {
  platform_->closer.wait();
  platform_->throw_if_a_close_failed();
  for (const Link& link : platform_->links) {
    const DWORD found = attributes_of(platform_->path_of(key_of_target(link.key, link.target)));
    const DWORD kind =
        found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0 ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    std::wstring target = utf8_to_wide(link.target);
    std::replace(target.begin(), target.end(), L'/', L'\\');
    const std::wstring path = platform_->path_of(link.key);
    const auto make = [&] {
      return CreateSymbolicLinkW(path.c_str(), target.c_str(), kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    };
    // Its folders are made only when the link needs them, as libarchive's writer makes them.
    bool made = make();
    if (!made && GetLastError() == ERROR_PATH_NOT_FOUND) {
      make_parents(link.key, link.name);
      made = make();
    }
    if (!made) fail_with_system_error(link.name, GetLastError());
  }
  platform_->links.clear();
  for (const auto& [path, time] : platform_->folder_times) {
    const HANDLE folder =
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) continue;
    SetFileTime(folder, nullptr, nullptr, &time);
    CloseHandle(folder);
  }
  platform_->folder_times.clear();
}

}  // namespace qv
