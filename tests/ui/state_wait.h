#pragma once

namespace qv::testing_support {

// How long a window test waits for a state to arrive. Qt's own 5 s is too short for a sanitizer
// build on a busy machine, where a first backdrop paint alone can hold the event loop for seconds;
// a test whose state arrives goes on at once, so the longer bound costs nothing when all is well.
inline constexpr int STATE_WAIT_MS = 60000;

}  // namespace qv::testing_support
