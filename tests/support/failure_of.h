#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/errors.h"

namespace qv::testing_support {

// The message of the Failure that `call` raises; a test failure when it raises none.
inline std::string failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.what();
  }
  ADD_FAILURE() << "no failure";
  return {};
}

}  // namespace qv::testing_support
