// httplib (in the header) brings winsock2.h, which must come before windows.h.
#include "host_platform.h"

#include <windows.h>

namespace qv::devhost {
namespace {

HANDLE stop_event = nullptr;

BOOL WINAPI on_console_event(DWORD) {
  SetEvent(stop_event);
  return TRUE;
}

// FILETIME counts 100 ns steps from 1601.
constexpr std::int64_t FILE_TIME_TICKS_PER_SECOND = 10'000'000;
constexpr std::int64_t SECONDS_FROM_1601_TO_1970 = 11'644'473'600;

}  // namespace

StopRequests::StopRequests() {
  stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&on_console_event, TRUE);
}

void StopRequests::wait() { WaitForSingleObject(stop_event, INFINITE); }

void StopRequests::stop_now() { SetEvent(stop_event); }

std::tm utc_time(std::time_t when) {
  std::tm parts{};
  gmtime_s(&parts, &when);
  return parts;
}

// On Windows SO_REUSEADDR would let another program take the port over; exclusive use refuses it.
void keep_port_exclusive(socket_t socket) {
  BOOL yes = TRUE;
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}

// Windows keeps no permission bits: folders and files are published as the POSIX defaults.
std::optional<SourceStatus> source_status(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  const std::int64_t ticks =
      (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  const std::int64_t mtime = ticks / FILE_TIME_TICKS_PER_SECOND - SECONDS_FROM_1601_TO_1970;
  const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
    return SourceStatus{SourceStatus::Kind::link, 0777, mtime, 0};
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return SourceStatus{SourceStatus::Kind::folder, 0755, mtime, 0};
  return SourceStatus{SourceStatus::Kind::file, 0644, mtime, size};
}

}  // namespace qv::devhost
