#include "install/site/write_grant.h"

namespace qv {

bool needs_write_grant(const std::filesystem::file_status&) { return true; }

}  // namespace qv
