#include "install/index/chunk_list.h"

namespace qv {

void ChunkList::end_chunk(const PieceSink& sink) {
  chunks_.push_back({at_ - chunk_start_, 0, digest_.hex_digest().substr(0, CHUNK_DIGEST_DIGITS)});
  digest_.reset();
  chunk_start_ = at_;
  if (sink) sink({}, true);
}

void ChunkList::feed(std::string_view bytes, const PieceSink& sink) {
  cuts_.clear();
  const std::int64_t start = at_;
  chunker_.feed(bytes, cuts_);
  std::size_t taken = 0;
  for (const std::int64_t cut : cuts_) {
    const auto piece = bytes.substr(taken, static_cast<std::size_t>(cut - start) - taken);
    digest_.update(piece);
    at_ += static_cast<std::int64_t>(piece.size());
    taken += piece.size();
    if (sink && !piece.empty()) sink(piece, false);
    end_chunk(sink);
  }
  const auto rest = bytes.substr(taken);
  digest_.update(rest);
  at_ += static_cast<std::int64_t>(rest.size());
  if (sink && !rest.empty()) sink(rest, false);
}

void ChunkList::finish(const PieceSink& sink) {
  if (at_ > chunk_start_) end_chunk(sink);
}

std::vector<IndexChunk> chunks_of_file(const std::filesystem::path& path, const CancelFlag* cancel) {
  ChunkList list;
  feed_file(
      path, [&](std::string_view bytes) { list.feed(bytes); }, -1, 1048576, cancel);
  list.finish();
  return std::move(list.chunks());
}

}  // namespace qv
