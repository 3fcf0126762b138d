#include <windows.h>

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

}  // namespace qv
