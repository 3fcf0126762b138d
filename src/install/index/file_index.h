#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "install/archive/zip_methods.h"

namespace qv {

// The manifest's optional keys that name the build's file index (beside the archive, relative to the
// patch service's base URL like `filename`) and its SHA-256, which binds the index to the manifest.
inline constexpr std::string_view INDEX_FILENAME_KEY = "index_filename";
inline constexpr std::string_view INDEX_SHA256_KEY = "index_sha256";

// A file at least this large is cut into content-defined chunks (core/chunker.h) by the publisher,
// so an update fetches only the chunks it lacks.
inline constexpr std::int64_t CHUNKED_FILE_SIZE = 1 << 20;

// A chunk's digest: the first 128 bits of the SHA-256 of its bytes, as 32 lower-case hexadecimal
// digits. The whole file's SHA-256 is checked once its chunks are put together, so a chunk's digest
// need only tell chunks apart, never stand alone as a proof.
inline constexpr std::size_t CHUNK_DIGEST_DIGITS = 32;

// One chunk of a file: its bytes, and as many bytes of the entry's data in the archive, which unpack
// alone (stored, or deflate flushed to a byte boundary with a fresh window at every chunk's start).
struct IndexChunk {
  std::int64_t length = 0;
  std::int64_t packed_length = 0;
  std::string digest{};

  bool operator==(const IndexChunk&) const = default;
};

// One row of a build's file index: an entry of the archive as it lands in Game (the lone top folder
// unwrapped), with where its bytes lie in the archive.
struct IndexEntry {
  enum class Kind { file, folder, link };
  std::string path{};  // "/"-separated, relative to Game
  Kind kind = Kind::file;
  std::string target{};  // a link's target, "/"-separated; "" otherwise
  std::int64_t size = 0;
  std::string sha256{};  // of a file's content, 64 lower-case hexadecimal digits; "" otherwise
  bool executable = false;
  std::int64_t header_offset = 0;    // of the entry's local header
  std::int64_t fetch_length = 0;     // from the local header to the next entry (or the directory)
  int method = 0;                    // ZIP compression method
  std::int64_t compressed_size = 0;  // the entry's data as stored
  // A chunked file's chunks in order, and where the entry's data begins in the archive: a chunk's
  // packed bytes follow those of the chunks before it. No chunks for any other file.
  std::int64_t data_offset = 0;
  std::vector<IndexChunk> chunks{};

  bool operator==(const IndexEntry&) const = default;
};

// The index as written beside the archive: {"format": 1, "entries": [rows]}, each row's keys in a
// fixed order (a folder's and a link's rows carry only what they have; a chunked file's row ends
// with "data_offset" and "chunks": [[length, packed_length, "digest"], ...]).
Json index_to_json(const std::vector<IndexEntry>& entries);

// The index's text as the publisher writes it: index_to_json with a row to a line, each row on one
// line without spaces, so that the chunk lists of large files keep the index small.
std::string index_to_text(const std::vector<IndexEntry>& entries);

// The index's text of `rows`, each one row's JSON on a line of its own, laid out as index_to_text
// lays it out.
std::string index_text_of_rows(const std::vector<std::string>& rows);

// The rows of `text` when it is laid out as index_to_text lays it out (each row's line without its
// comma, as it stands); nothing for any other text. Nothing of a row's JSON is read.
std::optional<std::vector<std::string_view>> index_text_rows(std::string_view text);

// The most rows an index may have: a build of a million files with as many folders and links
// besides. Kept as entries these take some 250 bytes each, so the bound keeps an index in memory
// well under a gigabyte whatever its text holds.
inline constexpr std::size_t MAX_INDEX_ROWS = 2'000'000;
// An index is a few hundred bytes per file; a text larger than this is no index, however it comes.
inline constexpr std::int64_t MAX_INDEX_BYTES = 256 << 20;

// The rows of an index's JSON text, read row by row: each row is checked as the parser completes it,
// and no document of the whole index is built. Throws Failure for anything an update could not
// trust: text that is no JSON, another format, more than MAX_INDEX_ROWS rows, a row that is no
// object of plain values, a row with a missing or mistyped key, a row in the place of one of the
// launcher's own record files, rows that could not all be laid out in Game (layout_problem: a path
// the platform cannot hold, a path given twice or lying below a file or a link, a link that leaves
// Game, through the set's other links too), a digest that is not 64 hexadecimal digits, a location
// outside `archive_size` bytes, a size the entry's stored bytes cannot unpack to (a stored entry is
// its own size, a deflated one at most 1032 times its stored size), or sizes whose sum no whole
// number holds. A chunked file's row gives its size before its chunks, and is refused at its first
// chunk beyond what its size holds at the chunker's minimum, before the rest of the list is read.
// It is refused unless its chunks' lengths add up to its size and
// their packed lengths to its stored size, every chunk is between the chunker's minimum (the last one
// aside) and maximum, each chunk's packed length could give its length, the data lies inside the
// entry's bytes, and each digest is CHUNK_DIGEST_DIGITS hexadecimal digits.
std::vector<IndexEntry> index_from_json(std::string_view text, std::int64_t archive_size);

}  // namespace qv
