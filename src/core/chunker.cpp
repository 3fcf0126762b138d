#include "core/chunker.h"

#include <algorithm>
#include <array>
#include <bit>

namespace qv {
namespace {

// The gear table: one fixed pseudo-random 64-bit value for each byte value (splitmix64 from a fixed
// seed). The table is part of the chunk format: a publisher and a launcher must share it.
constexpr std::array<std::uint64_t, 256> make_gear() {
  std::array<std::uint64_t, 256> table{};
  std::uint64_t state = 0x5175617276616c65;
  for (auto& value : table) {
    state += 0x9e3779b97f4a7c15;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    value = z ^ (z >> 31);
  }
  return table;
}

constexpr std::array<std::uint64_t, 256> GEAR = make_gear();

// A mask of the hash's `bits` highest bits: the gear hash shifts left, so its high bits depend on
// the most bytes (the top one on the last 64).
std::uint64_t high_bits(int bits) { return bits <= 0 ? 0 : ~std::uint64_t{0} << (64 - bits); }

}  // namespace

Chunker::Chunker(ChunkSizes sizes) : sizes_(sizes) {
  // One cut in about `avg` bytes needs log2(avg) bits to be zero; two more before `avg` and two fewer
  // after it keep the sizes close to `avg`.
  const int bits = std::bit_width(static_cast<std::uint64_t>(sizes_.avg)) - 1;
  strict_mask_ = high_bits(bits + 2);
  loose_mask_ = high_bits(bits - 2);
}

void Chunker::feed(std::string_view bytes, std::vector<std::int64_t>& cuts) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::int64_t count = static_cast<std::int64_t>(bytes.size());
  std::int64_t i = 0;
  while (i < count) {
    // The first `min` bytes of a chunk never end it; the hash starts after them.
    if (in_chunk_ < sizes_.min) {
      const std::int64_t skipped = std::min(sizes_.min - in_chunk_, count - i);
      in_chunk_ += skipped;
      i += skipped;
      continue;
    }
    hash_ = (hash_ << 1) + GEAR[data[i]];
    ++in_chunk_;
    ++i;
    const std::uint64_t mask = in_chunk_ < sizes_.avg ? strict_mask_ : loose_mask_;
    if ((hash_ & mask) == 0 || in_chunk_ >= sizes_.max) {
      cuts.push_back(at_ + i);
      hash_ = 0;
      in_chunk_ = 0;
    }
  }
  at_ += count;
}

std::optional<std::int64_t> Chunker::finish() const {
  if (in_chunk_ == 0) return std::nullopt;
  return at_;
}

std::vector<std::int64_t> chunk_lengths(std::string_view bytes, ChunkSizes sizes) {
  Chunker chunker(sizes);
  std::vector<std::int64_t> cuts;
  chunker.feed(bytes, cuts);
  if (const auto last = chunker.finish()) cuts.push_back(*last);
  std::vector<std::int64_t> lengths;
  std::int64_t start = 0;
  for (const std::int64_t cut : cuts) {
    lengths.push_back(cut - start);
    start = cut;
  }
  return lengths;
}

}  // namespace qv
