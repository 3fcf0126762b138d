#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"

namespace qv {

// The manifest's optional member that lists the deltas published beside the build's index, one for
// each of the last few builds, and the gzipped copy of the whole index with its size (members an
// older launcher ignores):
//   "index_deltas": [{"from": "<SHA-256 of the older index>", "filename": "<name beside the index>",
//                     "sha256": "<SHA-256 of the delta>", "size": <bytes>}, ...]
//   "index_gzip_filename": "<name beside the index>", "index_gzip_size": <bytes>
// A delta turns the index whose text has the digest `from` into this build's (`index_sha256`).
inline constexpr std::string_view INDEX_DELTAS_KEY = "index_deltas";
inline constexpr std::string_view INDEX_GZIP_FILENAME_KEY = "index_gzip_filename";
inline constexpr std::string_view INDEX_GZIP_SIZE_KEY = "index_gzip_size";

// The builds back a publisher writes deltas for, and the most the launcher reads of the list.
inline constexpr std::size_t INDEX_DELTA_BUILDS = 4;
inline constexpr std::size_t MAX_INDEX_DELTAS = 16;
// No delta is larger: one that would be is no cheaper than the whole index, gzipped.
inline constexpr std::int64_t MAX_INDEX_DELTA_BYTES = 16 << 20;

// One delta as the manifest names it.
struct IndexDeltaLink {
  std::string from;  // the digest of the index it applies to
  std::string filename;
  std::string sha256;
  std::int64_t size = 0;
};

// The delta the manifest names for the index of digest `from`; nothing when it names none. Throws
// Failure when the manifest's entry for `from` is unusable: no plain file name beside the index, a
// digest that is not 64 hexadecimal digits, a size outside 1 to MAX_INDEX_DELTA_BYTES.
std::optional<IndexDeltaLink> delta_named_for(const Json& manifest, std::string_view from);

// The delta that turns the index text `old_text` into `new_text`, both laid out as index_to_text
// lays them out: {"format": 1, "from": "<digest of old>", "to": "<digest of new>", "steps": [...]},
// a step to a line, each one of
//   ["keep", n, shift]  the next n rows of the old index, their archive locations moved by shift,
//   ["drop", n]         the next n rows of the old index left out,
//   ["add", {row}]      a row of the new index.
// A row kept is one whose path is found further on in the old index with the same content but
// for its locations (a file whose size changed moves every row after it by as much); a changed or
// renamed row is dropped where it stood and added where it stands. Throws Failure when either text
// is not laid out a row to a line.
std::string make_index_delta(std::string_view old_text, std::string_view new_text);

// The index text the delta `delta_text` makes of `old_text`, whose SHA-256 is `old_sha256`; the
// caller checks it against the manifest's index digest. Throws Failure for a delta larger than
// MAX_INDEX_DELTA_BYTES, no JSON or nested deeper than its rows, another format, a delta for another
// index (`from`), a step that is none of the three or reaches past the old index's rows, steps that
// leave rows of the old index unread, a location moved out of range, or a text larger than
// MAX_INDEX_BYTES.
std::string apply_index_delta(std::string_view old_text, std::string_view old_sha256, std::string_view delta_text);

}  // namespace qv
