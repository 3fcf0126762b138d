#pragma once

#include <chrono>
#include <thread>

namespace qv::testing_support {

// Waits for a state: true once `condition` holds, false when 60 s passed first. A state that
// arrives ends the wait at once, so the long bound costs nothing when all is well and spares a
// sanitizer build on a busy machine.
template <typename Condition>
bool eventually(Condition condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace qv::testing_support
