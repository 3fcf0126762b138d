#pragma once

#include <cstdlib>

namespace qv::testing_support {

inline void set_variable(const char* name, const char* value) {
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace qv::testing_support
