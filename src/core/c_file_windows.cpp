#include <cstring>
#include <string>

#include "core/c_file.h"

namespace qv {

// The narrow fopen would read the path in the ANSI code page; the wide one takes it whole.
CFile open_c_file(const std::filesystem::path& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  return CFile(_wfopen(path.c_str(), wide_mode.c_str()));
}

}  // namespace qv
