#pragma once

#include <atomic>

#include "core/errors.h"

namespace qv {

// Set by the window when it closes, so long transfers stop between blocks instead of running on.
using CancelFlag = std::atomic<bool>;

// Raised when a CancelFlag was found set; the work stopped in an orderly way.
class Cancelled : public Failure {
 public:
  Cancelled() : Failure("Cancelled.") {}
};

inline void throw_if_cancelled(const CancelFlag* cancel) {
  if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw Cancelled();
}

}  // namespace qv
