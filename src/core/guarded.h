#pragma once

#include <mutex>
#include <utility>

namespace qv {

// A value shared between threads behind a mutex of its own: each read hands out a copy, each write
// replaces the whole value, so neither ever sees half of the other.
template <typename T>
class Guarded {
 public:
  T get() const {
    const std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    const std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace qv
