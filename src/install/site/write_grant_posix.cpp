#include "install/site/write_grant.h"

namespace qv {

bool needs_write_grant(const std::filesystem::file_status& status) { return std::filesystem::is_directory(status); }

}  // namespace qv
