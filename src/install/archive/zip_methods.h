#pragma once

#include <cstdint>

namespace qv {

// The ZIP compression methods an update can inflate from a fetched entry by itself.
inline constexpr int ZIP_STORED = 0;
inline constexpr int ZIP_DEFLATED = 8;

// The most bytes one byte of deflated data unpacks to: deflate's longest match (258 bytes) in a code
// of at least two bits gives zlib's ratio of 1032 to 1.
inline constexpr std::int64_t DEFLATE_RATIO = 1032;

}  // namespace qv
