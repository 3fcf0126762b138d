#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/chunker.h"
#include "install/digest.h"
#include "install/index/file_index.h"

namespace qv {

// Cuts a file's content into its chunks (core/chunker.h) as the content is fed, and lists them with
// their lengths and digests (CHUNK_DIGEST_DIGITS of each chunk's SHA-256); their packed lengths are
// left at 0 for the caller.
class ChunkList {
 public:
  // Runs for each piece of the content in order (pieces split at the chunks' ends), and once more with
  // no bytes and `ends_chunk` set when a chunk is complete, its row then the last of chunks().
  using PieceSink = std::function<void(std::string_view piece, bool ends_chunk)>;

  void feed(std::string_view bytes, const PieceSink& sink = {});
  // Ends the last chunk, when bytes are left after the last cut.
  void finish(const PieceSink& sink = {});

  std::vector<IndexChunk>& chunks() { return chunks_; }

 private:
  void end_chunk(const PieceSink& sink);

  Chunker chunker_;
  std::vector<std::int64_t> cuts_;
  std::vector<IndexChunk> chunks_;
  Sha256 digest_;
  std::int64_t at_ = 0;           // bytes fed so far
  std::int64_t chunk_start_ = 0;  // where the current chunk began
};

// The chunks of the file at `path`, read a block at a time; Failure when it cannot be read,
// Cancelled when asked.
std::vector<IndexChunk> chunks_of_file(const std::filesystem::path& path, const CancelFlag* cancel = nullptr);

}  // namespace qv
