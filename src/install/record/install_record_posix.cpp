#include "install/record/install_record.h"

#include <sys/stat.h>

#include <chrono>

#include "core/path_text.h"

namespace qv {

namespace fs = std::filesystem;

std::optional<bool> executable_bit(const fs::file_status& status) {
  return (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

std::optional<std::int64_t> ticks_of_unix_time(std::int64_t seconds, long nanoseconds) {
  // Well inside the range of the system clock in nanoseconds, through which the file clock counts.
  constexpr std::int64_t SAFE_SECONDS = 9'000'000'000;
  if (seconds <= -SAFE_SECONDS || seconds >= SAFE_SECONDS) return std::nullopt;
  const std::chrono::sys_time<std::chrono::nanoseconds> time(std::chrono::seconds(seconds) +
                                                             std::chrono::nanoseconds(nanoseconds));
  return static_cast<std::int64_t>(fs::file_time_type::clock::from_sys(time).time_since_epoch().count());
}

bool still_as_recorded(RealFolders& folders, const RecordedFile& file, std::int64_t recorded_at) {
  if (!folders.above(file.path)) return false;
  struct stat status {};
  const fs::path path = folders.game() / path_from_utf8(file.path);
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (file.executable && ((status.st_mode & S_IXUSR) != 0) != *file.executable) return false;
  if (static_cast<std::int64_t>(status.st_size) != file.size) return false;
  auto mtime = ticks_of_unix_time(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
  if (!mtime) mtime = modification_ticks(path);
  return mtime && *mtime == file.mtime && file.mtime < recorded_at;
}

}  // namespace qv
