#include <windows.h>

#include <system_error>

#include "install/index/symbolic_link.h"

namespace qv {

// MinGW's libstdc++ makes no symbolic links ("Function not implemented"), so the system's call makes
// them: without administrator rights where Developer Mode allows it, refused otherwise.
void make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& at, bool to_folder) {
  const std::filesystem::path windows_target = std::filesystem::path(target).make_preferred();
  const DWORD flags = (to_folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!CreateSymbolicLinkW(at.c_str(), windows_target.c_str(), flags)) {
    throw std::filesystem::filesystem_error("cannot make the link", target, at,
                                            std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  }
}

}  // namespace qv
