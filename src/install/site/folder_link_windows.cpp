#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "install/site/folder_link.h"

namespace qv {
namespace fs = std::filesystem;
namespace {

// The mount-point form of REPARSE_DATA_BUFFER, which only the driver kit's headers declare.
struct MountPointReparseHeader {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
};

std::string last_error_text() { return std::system_category().message(static_cast<int>(GetLastError())); }

}  // namespace

void make_folder_link(const fs::path& link, const fs::path& target) {
  const auto fail = [] { throw Failure(last_error_text()); };
  if (!CreateDirectoryW(link.c_str(), nullptr)) fail();
  const HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    RemoveDirectoryW(link.c_str());
    fail();
  }
  // The substitute name is the NT form of the target, the print name the one a player reads.
  const std::wstring print = target.wstring();
  const std::wstring substitute = L"\\??\\" + print;
  const std::size_t names_bytes = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<std::byte> buffer(sizeof(MountPointReparseHeader) + names_bytes);
  MountPointReparseHeader header{};
  header.tag = IO_REPARSE_TAG_MOUNT_POINT;
  header.data_length = static_cast<WORD>(sizeof(MountPointReparseHeader) - 8 + names_bytes);
  header.substitute_offset = 0;
  header.substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  header.print_offset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
  header.print_length = static_cast<WORD>(print.size() * sizeof(wchar_t));
  std::memcpy(buffer.data(), &header, sizeof(header));
  std::memcpy(buffer.data() + sizeof(header), substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + sizeof(header) + header.print_offset, print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &returned, nullptr);
  CloseHandle(folder);
  if (!made) {
    const std::string reason = last_error_text();
    RemoveDirectoryW(link.c_str());
    throw Failure(reason);
  }
}

bool is_folder_link(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool remove_folder_link(const fs::path& path) {
  if (!is_folder_link(path)) return false;
  // A junction is removed as an empty folder; what it leads to is not touched.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(path.c_str()) != 0;
  return DeleteFileW(path.c_str()) != 0;
}

}  // namespace qv
