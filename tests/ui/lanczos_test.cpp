/*
 * Checks the Lanczos-3 resampler against the kernel's definition instead of stored pictures.
 * `kernel_weight` works out in floating point what one output pixel should take from one source
 * pixel. The tests feed in a flat picture, a single bright pixel and a patterned one, whose crop
 * window has to match the whole result byte for byte.
 */
#include "ui/lanczos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace qv {
namespace {

// Rows are packed without padding, so the stride is width times channels. The view points into
// `pixels`, which has to outlive it.
PixelsView view(const std::vector<std::uint8_t>& pixels, int width, int height, int channels) {
  return {pixels.data(), width, height, static_cast<std::ptrdiff_t>(width) * channels};
}

double sinc(double x) { return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

// The weight that output pixel `out` gives source pixel `source` when `size_in` pixels become
// `size_out`, straight from the kernel's definition: Lanczos-3 stretched by the shrink factor,
// sampled at pixel centres, normalised over the source pixels inside its reach.
double kernel_weight(int size_in, int size_out, int out, int source) {
  const double scale = static_cast<double>(size_in) / size_out;
  // Enlarging keeps the reach at 3 source pixels each way; shrinking 60 to 20 stretches it to 9.
  const double stretch = std::max(1.0, scale);
  const double centre = (out + 0.5) * scale;
  auto raw = [&](int i) {
    // From 16 to 48, output 22 is centred at 22.5 / 3 = 7.5, the middle of source pixel 7: x is 0
    // there and a whole number for its neighbours, so pixel 7 gets all the weight.
    const double x = (i + 0.5 - centre) / stretch;
    return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
  };
  const int low = std::max(0, static_cast<int>(centre - 3 * stretch + 0.5));
  const int high = std::min(size_in, static_cast<int>(centre + 3 * stretch + 0.5));
  if (source < low || source >= high) return 0.0;
  double total = 0;
  // At an edge part of the reach is cut off; dividing by the sum of the rest keeps the weights
  // adding up to 1.
  for (int i = low; i < high; ++i) total += raw(i);
  return raw(source) / total;
}

TEST(Lanczos3, KeepsAConstantPictureConstantAtTheRequestedSize) {
  struct Case {
    int width, height, channels, new_width, new_height;
  };
  for (const Case& c :
       {Case{2560, 1440, 4, 1280, 720}, Case{50, 30, 3, 173, 91}, Case{7, 300, 1, 7, 41}, Case{300, 7, 4, 41, 7},
        Case{640, 480, 4, 640, 480}, Case{5, 5, 2, 1, 1}, Case{1, 1, 4, 640, 640}}) {
    const std::vector<std::uint8_t> source(static_cast<std::size_t>(c.width) * c.height * c.channels, 173);
    const auto out =
        lanczos3_resize(view(source, c.width, c.height, c.channels), c.channels, c.new_width, c.new_height);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(c.new_width) * c.new_height * c.channels);
    for (std::uint8_t value : out) ASSERT_EQ(value, 173) << c.width << "x" << c.height << " -> " << c.new_width;
  }
}

// One bright pixel on a grey line spreads over its neighbours by exactly the kernel's weights, on
// both sides of zero (the grey leaves room for the negative lobes), and further when shrinking.
TEST(Lanczos3, SpreadsAnImpulseAsTheKernelSays) {
  struct Case {
    int size_in, size_out, impulse;
  };
  for (const Case& c : {Case{16, 48, 7}, Case{16, 37, 8}, Case{60, 20, 30}, Case{45, 13, 20}}) {
    std::vector<std::uint8_t> line(c.size_in, 128);
    line[c.impulse] = 228;
    const auto out = lanczos3_resize(view(line, c.size_in, 1, 1), 1, c.size_out, 1);
    int touched = 0;
    for (int x = 0; x < c.size_out; ++x) {
      // The impulse stands 100 above the grey: weight 1 gives 228, a negative weight less than
      // 128. The tolerance is half a level for rounding to a byte, plus a little.
      const double expected = 128 + 100 * kernel_weight(c.size_in, c.size_out, x, c.impulse);
      EXPECT_NEAR(out[x], expected, 0.51) << "output " << x << " of " << c.size_in << " -> " << c.size_out;
      touched += out[x] != 128;
    }
    EXPECT_GT(touched, 3) << c.size_in << " -> " << c.size_out;
  }
}

TEST(Lanczos3, ComputesACropWindowLikeTheWholePictureCroppedAfterwards) {
  const int width = 97, height = 61, channels = 4;
  std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * height * channels);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>((i * 37 + i / 389) % 256);
  const int scaled_width = 150, scaled_height = 95;
  const auto whole = lanczos3_resize(view(source, width, height, channels), channels, scaled_width, scaled_height);
  // The window ends at column 123 of 150 and row 89 of 95, inside the scaled picture. Its first
  // byte is byte (9 * 150 + 23) * 4 = 5492 of `whole`.
  const int left = 23, top = 9, crop_width = 100, crop_height = 80;
  for (int threads : {1, 2}) {
    std::vector<std::uint8_t> window(static_cast<std::size_t>(crop_width) * crop_height * channels);
    lanczos3_resample(view(source, width, height, channels), channels, scaled_width, scaled_height, left, top,
                      MutablePixelsView{window.data(), crop_width, crop_height, crop_width * channels}, threads);
    for (int y = 0; y < crop_height; ++y) {
      for (int i = 0; i < crop_width * channels; ++i) {
        ASSERT_EQ(window[y * crop_width * channels + i],
                  whole[(top + y) * scaled_width * channels + left * channels + i])
            << "row " << y << " byte " << i << " threads " << threads;
      }
    }
  }
}

}  // namespace
}  // namespace qv
