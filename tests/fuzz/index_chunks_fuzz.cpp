// Any bytes as the list of chunks of one file row of a build's index: index_from_json either refuses
// them with a Failure or gives chunks that tile the file and its stored data exactly, each of a size
// the chunker makes, with a digest of CHUNK_DIGEST_DIGITS digits, every chunk's packed bytes inside
// the entry's record inside the archive.

#include "core/chunker.h"
#include "core/errors.h"
#include "fuzz_support.h"
#include "install/index/file_index.h"

using qv::fuzzing::require;

namespace {

constexpr std::int64_t ARCHIVE_SIZE = 1 << 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The row's other values come first from the input too, as one line of JSON members, so sizes and
  // places vary with the chunks: "<members>\n<chunks>".
  const std::string input(qv::fuzzing::bytes_of(data, size));
  const auto line_end = input.find('\n');
  const std::string members = line_end == std::string::npos ? std::string() : input.substr(0, line_end);
  const std::string chunks = line_end == std::string::npos ? input : input.substr(line_end + 1);
  const std::string text = R"({"format": 1, "entries": [{"path": "big.pak", "kind": "file", "sha256": ")" +
                           std::string(64, 'a') + R"(", "executable": false, )" + members + R"(, "chunks": )" + chunks +
                           "}]}";
  std::vector<qv::IndexEntry> entries;
  try {
    entries = qv::index_from_json(text, ARCHIVE_SIZE);
  } catch (const qv::Failure&) {
    return 0;
  }
  for (const qv::IndexEntry& entry : entries) {
    if (entry.chunks.empty()) continue;
    std::int64_t length = 0;
    std::int64_t packed = 0;
    for (std::size_t i = 0; i < entry.chunks.size(); ++i) {
      const qv::IndexChunk& chunk = entry.chunks[i];
      require(chunk.length <= qv::CHUNK_SIZES.max && chunk.length >= 1, "every chunk is at most the maximum");
      require(i + 1 == entry.chunks.size() || chunk.length >= qv::CHUNK_SIZES.min,
              "only the last is below the minimum");
      require(chunk.packed_length >= 1 || chunk.length == 0, "every chunk has packed bytes");
      require(chunk.digest.size() == qv::CHUNK_DIGEST_DIGITS, "every chunk has a digest");
      length += chunk.length;
      packed += chunk.packed_length;
    }
    require(length == entry.size && packed == entry.compressed_size, "the chunks tile the file and its data");
    require(entry.data_offset >= entry.header_offset + 30 &&
                entry.data_offset + entry.compressed_size <= entry.header_offset + entry.fetch_length &&
                entry.header_offset + entry.fetch_length <= ARCHIVE_SIZE,
            "the data lies inside the entry's record inside the archive");
  }
  (void)qv::index_to_json(entries);
  return 0;
}
