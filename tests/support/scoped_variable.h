#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include "core/wide_text.h"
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
  void set(const char* value) const {
#ifdef _WIN32
    // The wide environment is the one the launcher reads on Windows; an empty value removes it.
    _wputenv_s(utf8_to_wide(name_).c_str(), value ? utf8_to_wide(value).c_str() : L"");
#else
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
#endif
  }

  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace qv::testing_support
