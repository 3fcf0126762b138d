#include <windows.h>
// After windows.h, which it builds on.
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/atomic_file_replace.h"
#include "core/errors.h"
#include "core/path_text.h"

namespace qv {
namespace {

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreeDeleter>;

// "D:P(A;;FA;;;<user>)": full access for the current user, nothing inherited from the folder.
LocalMemory owner_only_descriptor() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  const bool got_user = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  if (!got_user) return nullptr;
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) return nullptr;
  const std::wstring text = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return nullptr;
  }
  return LocalMemory(descriptor);
}

}  // namespace

void replace_file(const std::filesystem::path& path, const std::filesystem::path& temporary, std::string_view bytes,
                  FileAccess access) {
  const auto fail = [&](DWORD error) {
    throw Failure("Cannot write " + path_to_utf8(path) + ": " +
                  std::system_category().message(static_cast<int>(error)));
  };
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  LocalMemory descriptor;
  if (access == FileAccess::owner_only) {
    descriptor = owner_only_descriptor();
    // Without its access list the token would be readable by whoever may read the folder.
    if (!descriptor) fail(GetLastError());
    attributes.lpSecurityDescriptor = descriptor.get();
  }
  HANDLE file =
      CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail(GetLastError());

  const auto discard = [&](DWORD error) {
    CloseHandle(file);
    DeleteFileW(temporary.c_str());
    fail(error);
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD done = 0;
    if (!WriteFile(file, bytes.data() + written, chunk, &done, nullptr)) discard(GetLastError());
    written += done;
  }
  if (!FlushFileBuffers(file)) discard(GetLastError());
  CloseHandle(file);
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    fail(error);
  }
}

}  // namespace qv
