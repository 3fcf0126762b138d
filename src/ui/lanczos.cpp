#include "ui/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

namespace qv {

namespace {

// Fixed-point weights: 8-bit samples times weights must fit an int32 with room for the kernel's
// overshoot and the sign.
constexpr int PRECISION_BITS = 32 - 8 - 2;
constexpr std::int32_t ROUNDING = 1 << (PRECISION_BITS - 1);

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos3(double x) { return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0; }

std::uint8_t clamp_sample(std::int32_t fixed) {
  return static_cast<std::uint8_t>(std::clamp(fixed >> PRECISION_BITS, 0, 255));
}

// The taps of one axis for the output pixels [first_out, first_out + out_count) of a scaled size.
struct AxisWeights {
  int taps = 0;  // room per output pixel: the widest kernel
  std::vector<int> first;
  std::vector<int> count;
  std::vector<std::int32_t> weights;  // `taps` per output pixel, `count` of them used

  const std::int32_t* of(int i) const { return weights.data() + static_cast<std::size_t>(i) * taps; }
};

AxisWeights axis_weights(int source_size, int scaled_size, int first_out, int out_count) {
  const double scale = static_cast<double>(source_size) / scaled_size;
  const double filter_scale = std::max(scale, 1.0);
  const double support = 3.0 * filter_scale;
  AxisWeights axis;
  axis.taps = static_cast<int>(std::ceil(support)) * 2 + 1;
  axis.first.resize(out_count);
  axis.count.resize(out_count);
  axis.weights.assign(static_cast<std::size_t>(out_count) * axis.taps, 0);
  std::vector<double> kernel(axis.taps);
  for (int i = 0; i < out_count; ++i) {
    const double centre = (first_out + i + 0.5) * scale;
    const int low = std::max(0, static_cast<int>(centre - support + 0.5));
    const int high = std::min(source_size, static_cast<int>(centre + support + 0.5));
    const int count = std::min(high - low, axis.taps);
    double total = 0.0;
    for (int k = 0; k < count; ++k) {
      kernel[k] = lanczos3((low + k - centre + 0.5) / filter_scale);
      total += kernel[k];
    }
    std::int32_t* fixed = axis.weights.data() + static_cast<std::size_t>(i) * axis.taps;
    for (int k = 0; k < count; ++k) {
      const double weight = (total != 0.0 ? kernel[k] / total : 0.0) * (1 << PRECISION_BITS);
      fixed[k] = static_cast<std::int32_t>(weight < 0 ? weight - 0.5 : weight + 0.5);
    }
    axis.first[i] = low;
    axis.count[i] = count;
  }
  return axis;
}

// Runs body(begin, end) over [0, total) split between `threads` threads, the calling one included.
template <typename Body>
void split_work(int total, int threads, const Body& body) {
  threads = std::clamp(threads, 1, std::max(1, total));
  if (threads == 1) {
    body(0, total);
    return;
  }
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) {
    helpers.emplace_back([&body, total, threads, t] { body(total * t / threads, total * (t + 1) / threads); });
  }
  body(0, total / threads);
  for (auto& helper : helpers) helper.join();
}

template <int Channels>
void horizontal_rows(PixelsView source, const AxisWeights& axis, int first_row, int row_begin, int row_end,
                     std::uint8_t* out, std::ptrdiff_t out_stride) {
  const int out_width = static_cast<int>(axis.first.size());
  for (int row = row_begin; row < row_end; ++row) {
    const std::uint8_t* in = source.data + (first_row + row) * source.stride;
    std::uint8_t* dst = out + row * out_stride;
    for (int x = 0; x < out_width; ++x) {
      const std::uint8_t* taps = in + axis.first[x] * Channels;
      const std::int32_t* weights = axis.of(x);
      std::int32_t sums[Channels];
      std::fill(sums, sums + Channels, ROUNDING);
      for (int k = 0; k < axis.count[x]; ++k) {
        for (int c = 0; c < Channels; ++c) sums[c] += taps[k * Channels + c] * weights[k];
      }
      for (int c = 0; c < Channels; ++c) dst[x * Channels + c] = clamp_sample(sums[c]);
    }
  }
}

void horizontal_rows(PixelsView source, int channels, const AxisWeights& axis, int first_row, int row_begin,
                     int row_end, std::uint8_t* out, std::ptrdiff_t out_stride) {
  switch (channels) {
    case 1:
      return horizontal_rows<1>(source, axis, first_row, row_begin, row_end, out, out_stride);
    case 2:
      return horizontal_rows<2>(source, axis, first_row, row_begin, row_end, out, out_stride);
    case 3:
      return horizontal_rows<3>(source, axis, first_row, row_begin, row_end, out, out_stride);
    default:
      return horizontal_rows<4>(source, axis, first_row, row_begin, row_end, out, out_stride);
  }
}

// Kept apart, with its pointers declared unaliased, so that the compiler turns it into vector code.
void accumulate_row(std::int32_t* __restrict sums, const std::uint8_t* __restrict row, int count, std::int32_t weight) {
  for (int i = 0; i < count; ++i) sums[i] += row[i] * weight;
}

void clamp_row(const std::int32_t* __restrict sums, std::uint8_t* __restrict out, int count) {
  for (int i = 0; i < count; ++i) out[i] = clamp_sample(sums[i]);
}

// Output rows [row_begin, row_end), each a weighted sum of whole rows of `band`, whose first row is
// source row `first_row`; the inner loop runs along the row.
void vertical_rows(const std::uint8_t* band, std::ptrdiff_t band_stride, int first_row, int row_bytes,
                   const AxisWeights& axis, int row_begin, int row_end, MutablePixelsView target,
                   std::vector<std::int32_t>& sums) {
  sums.resize(row_bytes);
  for (int y = row_begin; y < row_end; ++y) {
    std::fill(sums.begin(), sums.end(), ROUNDING);
    const std::int32_t* weights = axis.of(y);
    for (int k = 0; k < axis.count[y]; ++k) {
      accumulate_row(sums.data(), band + (axis.first[y] + k - first_row) * band_stride, row_bytes, weights[k]);
    }
    clamp_row(sums.data(), target.data + y * target.stride, row_bytes);
  }
}

// Output rows are made in bands: the source rows a band reaches are resampled across into a small
// buffer that stays in the cache for the vertical pass, instead of one buffer for the whole picture.
constexpr int BAND_ROWS = 64;

}  // namespace

void lanczos3_resample(PixelsView source, int channels, int scaled_width, int scaled_height, int left, int top,
                       MutablePixelsView target, int threads) {
  const int row_bytes = target.width * channels;
  const AxisWeights columns = axis_weights(source.width, scaled_width, left, target.width);
  const AxisWeights rows = axis_weights(source.height, scaled_height, top, target.height);
  // An unchanged axis is copied: a kernel at scale 1 is an exact identity anyway.
  const bool same_width = scaled_width == source.width;
  const bool same_height = scaled_height == source.height;

  const int bands = (target.height + BAND_ROWS - 1) / BAND_ROWS;
  split_work(bands, threads, [&](int band_begin, int band_end) {
    std::vector<std::uint8_t> across;
    std::vector<std::int32_t> sums;
    for (int band = band_begin; band < band_end; ++band) {
      const int y_begin = band * BAND_ROWS;
      const int y_end = std::min(target.height, y_begin + BAND_ROWS);
      if (same_height) {
        const std::ptrdiff_t offset = y_begin * target.stride;
        if (same_width) {
          for (int y = y_begin; y < y_end; ++y) {
            std::copy_n(source.data + (top + y) * source.stride + left * channels, row_bytes,
                        target.data + y * target.stride);
          }
        } else {
          horizontal_rows(source, channels, columns, top + y_begin, 0, y_end - y_begin, target.data + offset,
                          target.stride);
        }
        continue;
      }
      const int first_row = rows.first[y_begin];
      const int row_count = rows.first[y_end - 1] + rows.count[y_end - 1] - first_row;
      if (same_width) {
        vertical_rows(source.data + first_row * source.stride + left * channels, source.stride, first_row, row_bytes,
                      rows, y_begin, y_end, target, sums);
        continue;
      }
      across.resize(static_cast<std::size_t>(row_count) * row_bytes);
      horizontal_rows(source, channels, columns, first_row, 0, row_count, across.data(), row_bytes);
      vertical_rows(across.data(), row_bytes, first_row, row_bytes, rows, y_begin, y_end, target, sums);
    }
  });
}

std::vector<std::uint8_t> lanczos3_resize(PixelsView source, int channels, int new_width, int new_height) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(new_width) * new_height * channels);
  lanczos3_resample(
      source, channels, new_width, new_height, 0, 0,
      MutablePixelsView{out.data(), new_width, new_height, static_cast<std::ptrdiff_t>(new_width) * channels});
  return out;
}

}  // namespace qv
