#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// set_variable(name, value): the platform's way to set a variable, or remove it when `value` is null.
#ifdef _WIN32
#include "support/scoped_variable_windows.h"
#else
#include "support/scoped_variable_posix.h"
#endif

namespace qv::testing_support {

// Sets an environment variable (UTF-8) for one scope, or removes it when `value` is null, and puts
// the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedVariable() { set(old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const char* value) const { set_variable(name_, value); }

  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace qv::testing_support
