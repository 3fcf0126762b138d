#pragma once

namespace qv {

// The ZIP compression methods an update can inflate from a fetched entry by itself.
inline constexpr int ZIP_STORED = 0;
inline constexpr int ZIP_DEFLATED = 8;

}  // namespace qv
