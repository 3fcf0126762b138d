#include "install/index/file_index.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "core/chunker.h"
#include "core/errors.h"
#include "core/paths.h"
#include "install/digest_text.h"
#include "install/game_path.h"
#include "install/record/install_record.h"

namespace qv {
namespace {

constexpr int FORMAT = 1;
// The text of an index as the publisher writes it: the opening, a row to a line, the close.
constexpr std::string_view TEXT_OPENING = "{\"format\": 1, \"entries\": [";
constexpr std::string_view TEXT_CLOSE = "\n]}\n";

const char* kind_name(IndexEntry::Kind kind) {
  switch (kind) {
    case IndexEntry::Kind::folder:
      return "folder";
    case IndexEntry::Kind::link:
      return "link";
    case IndexEntry::Kind::file:
      break;
  }
  return "file";
}

[[noreturn]] void refuse(const std::string& why) { throw Failure("The build's file index is unusable: " + why); }

template <typename T>
T required(const Json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end()) refuse("a row lacks \"" + std::string(key) + "\"");
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    const auto whole = whole_number(*it);
    if (!whole) refuse("a row's \"" + std::string(key) + "\" is no whole number");
    const std::int64_t value = *whole;
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
      refuse("a row's \"" + std::string(key) + "\" is out of range");
    }
    return static_cast<T>(value);
  } else {
    try {
      return it->template get<T>();
    } catch (const std::exception&) {
      refuse("a row's \"" + std::string(key) + "\" has the wrong type");
    }
  }
}

IndexEntry row_from_json(const Json& row) {
  if (!row.is_object()) refuse("a row is not an object");
  IndexEntry entry;
  entry.path = required<std::string>(row, "path");
  const auto kind = required<std::string>(row, "kind");
  if (kind == "folder") {
    entry.kind = IndexEntry::Kind::folder;
    return entry;
  }
  if (kind == "link") {
    entry.kind = IndexEntry::Kind::link;
    entry.target = required<std::string>(row, "target");
    return entry;
  }
  if (kind != "file") refuse("a row has the kind \"" + kind + "\"");
  entry.size = required<std::int64_t>(row, "size");
  entry.sha256 = required<std::string>(row, "sha256");
  entry.executable = required<bool>(row, "executable");
  entry.header_offset = required<std::int64_t>(row, "header_offset");
  entry.fetch_length = required<std::int64_t>(row, "fetch_length");
  entry.method = required<int>(row, "method");
  entry.compressed_size = required<std::int64_t>(row, "compressed_size");
  if (!row.contains("chunks") && !row.contains("data_offset")) return entry;
  entry.data_offset = required<std::int64_t>(row, "data_offset");
  const Json& chunks = row.contains("chunks") ? row["chunks"] : Json();
  if (!chunks.is_array() || chunks.empty()) refuse(entry.path + " has no list of chunks");
  entry.chunks.reserve(chunks.size());
  for (const Json& chunk : chunks) {
    if (!chunk.is_array() || chunk.size() != 3)
      refuse(entry.path + " has a chunk that is not [length, packed, digest]");
    const Json fields = {{"length", chunk[0]}, {"packed_length", chunk[1]}, {"digest", chunk[2]}};
    entry.chunks.push_back({required<std::int64_t>(fields, "length"), required<std::int64_t>(fields, "packed_length"),
                            required<std::string>(fields, "digest")});
  }
  return entry;
}

// Whether `size` bytes can come out of the entry's `compressed_size` bytes by its method: a stored
// entry is its own bytes; any other method is judged when it is fetched.
bool size_is_plausible(const IndexEntry& entry) {
  if (entry.method == ZIP_STORED) return entry.size == entry.compressed_size;
  if (entry.method == ZIP_DEFLATED) {
    return entry.size / DEFLATE_RATIO + (entry.size % DEFLATE_RATIO != 0 ? 1 : 0) <= entry.compressed_size;
  }
  return true;
}

// Whether `packed` bytes of the entry's method can give `length` bytes.
bool packed_is_plausible(int method, std::int64_t length, std::int64_t packed) {
  if (method == ZIP_STORED) return packed == length;
  if (method == ZIP_DEFLATED) return packed >= 1 && length / DEFLATE_RATIO + (length % DEFLATE_RATIO != 0) <= packed;
  return false;
}

// A chunked file's chunks tile its content and its data exactly, each of a size the chunker makes,
// and the data lies inside the entry's record (after the local header's fixed part).
void check_chunks(const IndexEntry& entry) {
  if (entry.chunks.empty()) return;
  constexpr std::int64_t LOCAL_HEADER = 30;
  const bool data_inside = entry.data_offset >= entry.header_offset + LOCAL_HEADER &&
                           entry.data_offset - entry.header_offset <= entry.fetch_length - entry.compressed_size;
  if (!data_inside) refuse(entry.path + " has its data outside its entry");
  std::int64_t length_sum = 0;
  std::int64_t packed_sum = 0;
  for (std::size_t i = 0; i < entry.chunks.size(); ++i) {
    const IndexChunk& chunk = entry.chunks[i];
    const bool last = i + 1 == entry.chunks.size();
    if (chunk.length < (last ? 1 : CHUNK_SIZES.min) || chunk.length > CHUNK_SIZES.max) {
      refuse(entry.path + " has a chunk of a size the chunker never makes");
    }
    if (!packed_is_plausible(entry.method, chunk.length, chunk.packed_length) ||
        chunk.packed_length > entry.compressed_size - packed_sum) {
      refuse(entry.path + " has a chunk whose packed length does not fit");
    }
    if (!is_digest(chunk.digest, CHUNK_DIGEST_DIGITS)) refuse(entry.path + " has a chunk without a digest");
    length_sum += chunk.length;  // bounded: the count is, and each length
    packed_sum += chunk.packed_length;
  }
  if (length_sum != entry.size || packed_sum != entry.compressed_size) {
    refuse(entry.path + " has chunks that do not add up to it");
  }
}

void check_location(const IndexEntry& entry, std::int64_t archive_size) {
  const bool inside = entry.size >= 0 && entry.header_offset >= 0 && entry.compressed_size >= 0 &&
                      entry.fetch_length > entry.compressed_size && entry.header_offset <= archive_size &&
                      entry.fetch_length <= archive_size - entry.header_offset;
  if (!inside) refuse(entry.path + " lies outside the archive");
  if (!size_is_plausible(entry)) refuse(entry.path + " cannot unpack to the size the index gives");
  if (!is_digest(entry.sha256)) refuse(entry.path + " has no SHA-256");
  check_chunks(entry);
}

std::vector<LaidOutPath> laid_out(const std::vector<IndexEntry>& entries) {
  std::vector<LaidOutPath> paths;
  paths.reserve(entries.size());
  for (const IndexEntry& entry : entries) {
    const auto kind = entry.kind == IndexEntry::Kind::folder ? LaidOutPath::Kind::folder
                      : entry.kind == IndexEntry::Kind::link ? LaidOutPath::Kind::link
                                                             : LaidOutPath::Kind::file;
    paths.push_back({entry.path, kind, entry.target});
  }
  return paths;
}

// Takes the index's rows one by one as the parser completes them: each is checked and kept as an
// IndexEntry, and its JSON dropped at once, so no document of the whole index is ever built and a
// bad row ends the reading where it stands.
class IndexReader {
 public:
  explicit IndexReader(std::int64_t archive_size) : archive_size_(archive_size) {}

  // The parser's callback. Depth 0 is the document, 1 its members, 2 the rows, 3 their values.
  bool take(int depth, Json::parse_event_t event, Json& parsed) {
    using Event = Json::parse_event_t;
    const bool opens = event == Event::object_start || event == Event::array_start;
    if (depth == 0) {
      if (event == Event::array_start || event == Event::value) refuse("unknown format");
      return true;
    }
    if (depth == 1) {
      if (event == Event::key) {
        member_ = parsed.get<std::string>();
        return true;
      }
      if (member_ == "format" && event == Event::value) format_ = parsed;
      if (member_ == "entries") {
        if (event == Event::array_start) {
          saw_rows_ = true;
        } else if (event != Event::array_end) {
          refuse("no entries");
        }
      }
      // Members of no meaning to this format are dropped; only the rows may nest.
      if (opens && member_ != "entries") refuse("unknown format");
      return event != Event::value || member_ == "format";
    }
    if (member_ != "entries") refuse("a row holds more than its values");
    // A row's values are plain, but for its list of chunks, each a list of plain values.
    if (depth == 3 && event == Event::key) row_key_ = parsed.get<std::string>();
    if (depth == 3 && event == Event::value) note_row_value(parsed);
    const bool in_chunks = row_key_ == "chunks";
    if (depth == 4 && in_chunks && event == Event::array_start) count_chunk();
    if ((depth == 3 && opens && !(in_chunks && event == Event::array_start)) ||
        (depth == 4 && (!in_chunks || event == Event::object_start || event == Event::value)) ||
        (depth == 5 && opens) || depth > 5) {
      refuse("a row holds more than its values");
    }
    if (depth == 2) {
      if (event == Event::array_start || event == Event::value) refuse("a row is not an object");
      if (event == Event::object_start) {
        row_key_.clear();
        row_path_.clear();
        row_size_.reset();
        row_chunks_ = 0;
      }
      if (event == Event::object_end) {
        take_row(parsed);
        return false;
      }
    }
    return true;
  }

  std::vector<IndexEntry> finish() {
    if (format_ != FORMAT) refuse("unknown format");
    if (!saw_rows_) refuse("no entries");
    if (const auto problem = layout_problem(laid_out(entries_))) refuse(*problem);
    return std::move(entries_);
  }

 private:
  // The row's path and size, kept as they are read: the size bounds the chunks that follow.
  void note_row_value(const Json& value) {
    if (row_key_ == "path" && value.is_string()) row_path_ = value.get<std::string>();
    if (row_key_ == "size") row_size_ = whole_number(value);
  }

  // Every chunk but the last is at least the chunker's minimum: a list longer than the row's size
  // holds is no list of its file's chunks, and ends the reading at its first chunk too many, before
  // the parser has built the list. A size that comes after the chunks would come too late.
  void count_chunk() {
    const std::string row = row_path_.empty() ? std::string("a row") : row_path_;
    if (!row_size_) refuse(row + " lists its chunks before its size");
    ++row_chunks_;
    if (row_chunks_ > *row_size_ / CHUNK_SIZES.min + 1) refuse(row + " has more chunks than its size holds");
  }

  void take_row(const Json& row) {
    if (entries_.size() == MAX_INDEX_ROWS) refuse("more than " + std::to_string(MAX_INDEX_ROWS) + " rows");
    IndexEntry entry = row_from_json(row);
    // A row named like one of the launcher's records, or a folder of that name, would replace it.
    const std::string_view top = std::string_view(entry.path).substr(0, entry.path.find('/'));
    if (top == LOCAL_VERSION_FILE || top == INSTALL_RECORD_FILE) refuse(entry.path + " is the launcher's own record");
    if (entry.kind == IndexEntry::Kind::file) {
      check_location(entry, archive_size_);
      // Every sum of sizes the update makes is a part of this one.
      if (entry.size > std::numeric_limits<std::int64_t>::max() - unpacked_) refuse("the build's size is too large");
      unpacked_ += entry.size;
    }
    entries_.push_back(std::move(entry));
  }

  std::int64_t archive_size_;
  std::vector<IndexEntry> entries_;
  std::string member_;
  std::string row_key_;  // the key of the row's value being read
  std::string row_path_;
  std::optional<std::int64_t> row_size_;
  std::int64_t row_chunks_ = 0;  // the chunks of the row begun so far
  Json format_;
  bool saw_rows_ = false;
  std::int64_t unpacked_ = 0;
};

}  // namespace

Json index_to_json(const std::vector<IndexEntry>& entries) {
  Json rows = Json::array();
  for (const IndexEntry& entry : entries) {
    Json row = {{"path", entry.path}, {"kind", kind_name(entry.kind)}};
    if (entry.kind == IndexEntry::Kind::link) row["target"] = entry.target;
    if (entry.kind == IndexEntry::Kind::file) {
      row["size"] = entry.size;
      row["sha256"] = entry.sha256;
      row["executable"] = entry.executable;
      row["header_offset"] = entry.header_offset;
      row["fetch_length"] = entry.fetch_length;
      row["method"] = entry.method;
      row["compressed_size"] = entry.compressed_size;
      if (!entry.chunks.empty()) {
        row["data_offset"] = entry.data_offset;
        Json chunks = Json::array();
        for (const IndexChunk& chunk : entry.chunks)
          chunks.push_back({chunk.length, chunk.packed_length, chunk.digest});
        row["chunks"] = std::move(chunks);
      }
    }
    rows.push_back(std::move(row));
  }
  return Json{{"format", FORMAT}, {"entries", std::move(rows)}};
}

std::string index_to_text(const std::vector<IndexEntry>& entries) {
  const Json document = index_to_json(entries);
  std::vector<std::string> rows;
  rows.reserve(document["entries"].size());
  for (const Json& row : document["entries"]) rows.push_back(row.dump(-1, ' ', false, Json::error_handler_t::strict));
  return index_text_of_rows(rows);
}

std::string index_text_of_rows(const std::vector<std::string>& rows) {
  std::size_t size = TEXT_OPENING.size() + TEXT_CLOSE.size();
  for (const std::string& row : rows) size += row.size() + 2;
  std::string text;
  text.reserve(size);
  text += TEXT_OPENING;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    text += i == 0 ? "\n" : ",\n";
    text += rows[i];
  }
  return text += TEXT_CLOSE;
}

std::optional<std::vector<std::string_view>> index_text_rows(std::string_view text) {
  if (!text.starts_with(TEXT_OPENING) || !text.ends_with(TEXT_CLOSE)) return std::nullopt;
  std::vector<std::string_view> rows;
  std::string_view rest = text.substr(TEXT_OPENING.size(), text.size() - TEXT_OPENING.size() - TEXT_CLOSE.size());
  if (rest.empty()) return rows;
  if (!rest.starts_with('\n')) return std::nullopt;
  rest.remove_prefix(1);
  for (;;) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
      rows.push_back(rest);
      return rows;
    }
    // Every row but the last ends with its comma before the line break.
    if (end == 0 || rest[end - 1] != ',') return std::nullopt;
    rows.push_back(rest.substr(0, end - 1));
    rest.remove_prefix(end + 1);
  }
}

std::vector<IndexEntry> index_from_json(std::string_view text, std::int64_t archive_size) {
  IndexReader reader(archive_size);
  try {
    decode_json_body(
        text, [&](int depth, Json::parse_event_t event, Json& parsed) { return reader.take(depth, event, parsed); });
  } catch (const JsonSyntaxError& error) {
    refuse(error.what());
  } catch (const TextDecodingError& error) {
    refuse(error.what());
  }
  return reader.finish();
}

}  // namespace qv
