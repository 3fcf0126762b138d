#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

// A block of interleaved 8-bit pixels; `stride` is the distance in bytes between two rows.
struct PixelsView {
  const std::uint8_t* data;
  int width;
  int height;
  std::ptrdiff_t stride;
};

struct MutablePixelsView {
  std::uint8_t* data;
  int width;
  int height;
  std::ptrdiff_t stride;
};

// Antialiased Lanczos-3 resampling, separable (a horizontal pass, then a vertical one). When
// shrinking, the kernel widens with the factor, so every source pixel contributes; each output
// pixel's weights are normalised, results are rounded and clamped to 0..255. Every channel of the
// `channels` (1..4) is filtered alike.
//
// `source` is resampled to scaled_width × scaled_height, of which only the window starting at
// (left, top) with the size of `target` is computed and written into `target`; the window must lie
// inside the scaled picture. Computing only the window gives the same pixels as resampling the whole
// picture and cropping it afterwards. `threads` > 1 splits the rows of each pass between threads.
void lanczos3_resample(PixelsView source, int channels, int scaled_width, int scaled_height, int left, int top,
                       MutablePixelsView target, int threads = 1);

// The whole picture resampled to new_width × new_height, rows packed without padding.
std::vector<std::uint8_t> lanczos3_resize(PixelsView source, int channels, int new_width, int new_height);

}  // namespace qv
