#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <system_error>

#include "core/paths.h"

namespace qv {

std::filesystem::path app_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) break;
    if (length < buffer.size()) {
      buffer.resize(length);
      std::error_code error;
      const auto executable = std::filesystem::canonical(std::filesystem::path(buffer), error);
      return (error ? std::filesystem::absolute(std::filesystem::path(buffer)) : executable).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
  std::error_code error;
  return std::filesystem::current_path(error);
}

std::filesystem::path user_data_dir() {
  // The known folder is what %LOCALAPPDATA% names; the variable is only the fallback.
  std::filesystem::path local_app_data;
  wchar_t* known = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known) == S_OK) local_app_data = known;
  CoTaskMemFree(known);
  if (local_app_data.empty()) {
    if (const wchar_t* from_environment = _wgetenv(L"LOCALAPPDATA")) local_app_data = from_environment;
  }
  if (local_app_data.empty()) return {};
  return local_app_data / L"Quarnvale Launcher";
}

}  // namespace qv
