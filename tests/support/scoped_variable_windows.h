#pragma once

#include <cstdlib>

#include "core/wide_text.h"

namespace qv::testing_support {

// The wide environment is the one the launcher reads on Windows; an empty value removes it.
inline void set_variable(const char* name, const char* value) {
  _wputenv_s(utf8_to_wide(name).c_str(), value ? utf8_to_wide(value).c_str() : L"");
}

}  // namespace qv::testing_support
