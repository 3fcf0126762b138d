#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qv {

// The sizes the chunker aims at: no chunk shorter than `min` (the last of a file aside), none longer
// than `max`, and `avg` on average over varied content. An edit costs an update about a chunk on
// each side of it, and each chunk a row of about 50 bytes in the index: 40 KiB keeps both small
// (bench/README.md has the figures for 16 to 64 KiB).
struct ChunkSizes {
  std::int64_t min = 8 * 1024;
  std::int64_t avg = 40 * 1024;
  std::int64_t max = 160 * 1024;
};

inline constexpr ChunkSizes CHUNK_SIZES{};

// Cuts a stream of bytes into content-defined chunks: a gear hash over the last 64 bytes decides each
// cut, so the cuts depend on the bytes around them alone, and an insertion or removal moves only the
// cuts next to it. Cuts are chosen with a stricter test before `avg` bytes into a chunk and a looser
// one after it, which keeps most chunks near `avg`. The same bytes give the same cuts however they
// are fed.
class Chunker {
 public:
  explicit Chunker(ChunkSizes sizes = CHUNK_SIZES);

  // Takes the next bytes of the stream and appends to `cuts` the end (from the stream's start,
  // exclusive) of every chunk they complete.
  void feed(std::string_view bytes, std::vector<std::int64_t>& cuts);
  // The end of the stream's last chunk, when bytes are left after the last cut.
  std::optional<std::int64_t> finish() const;

 private:
  ChunkSizes sizes_;
  std::uint64_t strict_mask_;
  std::uint64_t loose_mask_;
  std::uint64_t hash_ = 0;
  std::int64_t in_chunk_ = 0;  // bytes of the current chunk so far
  std::int64_t at_ = 0;        // bytes of the stream so far
};

// The lengths of the chunks `bytes` is cut into as one whole stream; none for no bytes.
std::vector<std::int64_t> chunk_lengths(std::string_view bytes, ChunkSizes sizes = CHUNK_SIZES);

}  // namespace qv
