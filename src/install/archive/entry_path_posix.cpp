#include "install/archive/entry_path.h"

namespace qv {

bool names_another_drive(std::string_view) { return false; }

}  // namespace qv
