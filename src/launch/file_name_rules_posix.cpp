#include "launch/file_name_rules.h"

namespace qv {

bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b) { return a.native() == b.native(); }

}  // namespace qv
