#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "install/index/file_index.h"

namespace qv {

// The manifest's optional keys that name the head of the build's file index (beside the index, in
// its folder) and the head's SHA-256. The head cuts the index's text into parts, so that an update
// fetches only the parts its kept copy of an earlier index lacks.
inline constexpr std::string_view INDEX_HEAD_FILENAME_KEY = "index_head_filename";
inline constexpr std::string_view INDEX_HEAD_SHA256_KEY = "index_head_sha256";

// A part ends after a row whose path hashes to 0 modulo this, so that a row added or removed moves
// no cut but its own part's; no part holds more than INDEX_PART_MOST_ROWS rows.
inline constexpr std::uint64_t INDEX_PART_AVERAGE_ROWS = 128;
inline constexpr std::size_t INDEX_PART_MOST_ROWS = 1024;

// What a reader takes of a head: a head no larger, parts no more and none longer than these.
inline constexpr std::int64_t MAX_INDEX_HEAD_BYTES = 16 << 20;
inline constexpr std::size_t MAX_INDEX_PARTS = 200'000;
inline constexpr std::int64_t MAX_INDEX_PART_BYTES = 16 << 20;

// One part: a run of whole rows of the index's text, by its place in the text and the SHA-256 of
// its bytes.
struct IndexPart {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::string sha256{};

  bool operator==(const IndexPart&) const = default;
};

// The parts of one index's text, in order, end to end from its first byte to its last.
struct IndexHead {
  std::int64_t index_size = 0;
  std::vector<IndexPart> parts{};

  bool operator==(const IndexHead&) const = default;
};

// Cuts `text`, the index of `entries` as index_to_text writes it (a row to a line), after the rows
// the rule above picks; the first part starts with the text's opening, the last ends with its close.
// Throws Failure when `text` is not laid out a row to a line for these entries.
IndexHead cut_index_text(const std::vector<IndexEntry>& entries, std::string_view text);

// The head as the publisher writes it: {"format": 1, "index_size": n, "parts": [[offset, length,
// "sha256"], ...]}, a part to a line.
std::string head_to_text(const IndexHead& head);

// The head in `text`, read with every bound above. Throws Failure for text larger than
// MAX_INDEX_HEAD_BYTES or no JSON, another format, an index larger than `largest_index`, more than
// MAX_INDEX_PARTS parts, a part longer than MAX_INDEX_PART_BYTES or empty, parts that do not follow
// each other from the text's first byte to its last, or a digest that is not 64 hexadecimal digits.
IndexHead head_from_json(std::string_view text, std::int64_t largest_index);

}  // namespace qv
