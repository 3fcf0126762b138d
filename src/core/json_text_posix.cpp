#include "core/json_text.h"

namespace qv {

std::string with_platform_newlines(std::string text) { return text; }

}  // namespace qv
