#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The manifest's optional keys that name the head of the build's file index (beside the index, in
// its folder) and the head's SHA-256. The head cuts the index's text into parts (index_cut.h), so
// that an update fetches only the parts its kept copy of an earlier index lacks.
inline constexpr std::string_view INDEX_HEAD_FILENAME_KEY = "index_head_filename";
inline constexpr std::string_view INDEX_HEAD_SHA256_KEY = "index_head_sha256";

// What a reader takes of a head: a head no larger, parts no more and none longer than these.
inline constexpr std::int64_t MAX_INDEX_HEAD_BYTES = 16 << 20;
inline constexpr std::size_t MAX_INDEX_PARTS = 200'000;
inline constexpr std::int64_t MAX_INDEX_PART_BYTES = 16 << 20;

// The parts file holds each part's rows with their archive locations ("header_offset",
// "data_offset") written relative to the part's base, the first location in it: a file whose size
// changes moves the locations of every row after it in the index, but changes only its own part
// here, and the bases of the parts after it in the head.

// One part: where its rows lie in the parts file, the SHA-256 of those bytes, its base, and its
// count of line breaks (its rows, and the opening's and the close's).
struct IndexPart {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::string sha256{};
  std::int64_t base = 0;
  std::int64_t lines = 0;

  bool operator==(const IndexPart&) const = default;
};

// The parts of one index, in order, end to end from the parts file's first byte to its last.
struct IndexHead {
  std::string parts_file{};  // a plain file name, in the head's folder
  std::int64_t parts_size = 0;
  std::vector<IndexPart> parts{};

  bool operator==(const IndexHead&) const = default;
};

// The head as the publisher writes it: {"format": 1, "parts_file": "name", "parts_size": n, "parts":
// [[offset, length, "sha256", base, lines], ...]}, a part to a line.
std::string head_to_text(const IndexHead& head);

// The head in `text`, read with every bound above. Throws Failure for text larger than
// MAX_INDEX_HEAD_BYTES or no JSON, another format, a parts file that is no plain file name, parts
// larger than `largest_index`, more than MAX_INDEX_PARTS parts, a part longer than
// MAX_INDEX_PART_BYTES or empty, parts that do not follow each other from the parts file's first
// byte to its last, a base outside 0 to LARGEST_INDEX_LOCATION, a count of lines below 0 or above
// the part's length, or a digest that is not 64 hexadecimal digits.
IndexHead head_from_json(std::string_view text, std::int64_t largest_index);

// Whether `name` may name a file beside the index (the head, the parts file): a plain file name
// (core/file_name.h) of letters, digits, ".", "_" and "-", which a URL carries as it stands, not
// starting with ".".
bool is_parts_file_name(std::string_view name);

}  // namespace qv
