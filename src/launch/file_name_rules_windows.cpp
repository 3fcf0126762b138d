#include <windows.h>

#include "launch/file_name_rules.h"

namespace qv {

// Ordinal comparison with case folding is how the file system itself matches names.
bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::wstring& left = a.native();
  const std::wstring& right = b.native();
  return CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                              static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace qv
