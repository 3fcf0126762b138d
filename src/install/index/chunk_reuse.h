#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "install/index/file_index.h"

namespace qv {

// Where one chunk of a file to put together comes from: bytes of a file at hand (an installed file,
// at `offset`), or, with no file, the chunk's part once fetched.
struct ChunkSource {
  std::filesystem::path file{};
  std::int64_t offset = 0;
};

// A chunked file of the new build put together from chunks at hand and fetched ones.
struct ChunkedFile {
  const IndexEntry* entry = nullptr;
  std::vector<ChunkSource> sources{};  // one for each chunk, in order
  std::vector<int> fetched{};          // the chunks to fetch
  std::int64_t reused_bytes = 0;       // the chunks found at hand
};

// Plans `entry`'s chunks: each taken from a chunk of the same digest in one of `seeds` (files at
// hand, each cut with the same chunker), or from its part in `parts_dir` left by an earlier run
// (used once its bytes match its digest, else removed), or else fetched. A seed that cannot be
// read is passed over. Throws Cancelled when asked.
ChunkedFile plan_chunked_file(const IndexEntry& entry, const std::vector<std::filesystem::path>& seeds,
                              const std::filesystem::path& parts_dir, const CancelFlag* cancel);

// The installed files worth cutting for `entry`'s chunks: the file at its own path in `game`, and a
// file the update removes (in `installed_paths` but not `new_paths`) that it seems renamed from: one
// of the same name in another folder, else the one of the same folder and extension closest in size.
// Only regular files reached without links.
std::vector<std::filesystem::path> chunk_seeds(const IndexEntry& entry, const std::filesystem::path& game,
                                               const std::vector<std::string>& installed_paths,
                                               const std::vector<std::string>& new_paths);

// Writes the file at `target` (created afresh) from its chunks, each read from its source, its fetched
// chunks from their parts in `parts_dir`. Returns false, the file removed, when what was put
// together is not the entry's content (a file at hand that changed or went since it was cut). Throws
// Failure when the target cannot be written (DiskFull when the disk is full); Cancelled when asked.
bool assemble_chunked_file(const ChunkedFile& file, const std::filesystem::path& parts_dir,
                           const std::filesystem::path& target, const CancelFlag* cancel);

}  // namespace qv
