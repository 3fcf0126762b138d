#include "install/index/index_parts.h"

#include "core/errors.h"
#include "core/json_text.h"
#include "install/digest.h"

namespace qv {
namespace {

constexpr int kFormat = 1;

[[noreturn]] void refuse(const std::string& why) { throw Failure("The build's index head is unusable: " + why); }

// FNV-1a: a fixed hash, so the publisher's cuts never depend on the platform or the run.
std::uint64_t path_hash(std::string_view path) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string sha256_of(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex_digest();
}

bool is_digest(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

IndexHead cut_index_text(const std::vector<IndexEntry>& entries, std::string_view text) {
  // index_to_text puts a line break before each row, one before the close and one after it.
  std::vector<std::size_t> breaks;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    breaks.push_back(at);
  }
  if (breaks.size() != entries.size() + 2) throw Failure("the index's text is not laid out a row to a line");
  IndexHead head{.index_size = static_cast<std::int64_t>(text.size()), .parts = {}};
  std::size_t start = 0;
  std::size_t rows = 0;
  const auto cut = [&](std::size_t end) {
    const std::string_view bytes = text.substr(start, end - start);
    head.parts.push_back({static_cast<std::int64_t>(start), static_cast<std::int64_t>(bytes.size()), sha256_of(bytes)});
    start = end;
    rows = 0;
  };
  for (std::size_t row = 0; row < entries.size(); ++row) {
    ++rows;
    // Row `row` ends at the break before the next line; the part ends just after that break.
    if (path_hash(entries[row].path) % INDEX_PART_AVERAGE_ROWS == 0 || rows == INDEX_PART_MOST_ROWS) {
      if (row + 1 < entries.size()) cut(breaks[row + 1] + 1);
    }
  }
  cut(text.size());
  return head;
}

std::string head_to_text(const IndexHead& head) {
  std::string text = "{\"format\": " + std::to_string(kFormat) +
                     ", \"index_size\": " + std::to_string(head.index_size) + ", \"parts\": [";
  for (std::size_t i = 0; i < head.parts.size(); ++i) {
    const IndexPart& part = head.parts[i];
    text += (i == 0 ? "\n[" : ",\n[") + std::to_string(part.offset) + "," + std::to_string(part.length) + ",\"" +
            part.sha256 + "\"]";
  }
  return text + "\n]}\n";
}

IndexHead head_from_json(std::string_view text, std::int64_t largest_index) {
  if (static_cast<std::int64_t>(text.size()) > MAX_INDEX_HEAD_BYTES) refuse("it is too large");
  Json document;
  try {
    document = decode_json_body(text);
  } catch (const std::exception& error) {
    refuse(error.what());
  }
  if (!document.is_object()) refuse("it is no object");
  const auto format = document.find("format");
  if (format == document.end() || whole_number(*format) != kFormat) refuse("its format is not 1");
  const auto size = document.find("index_size");
  const auto index_size = size == document.end() ? std::nullopt : whole_number(*size);
  if (!index_size || *index_size < 0 || *index_size > largest_index) refuse("its index size is out of range");
  const auto parts = document.find("parts");
  if (parts == document.end() || !parts->is_array()) refuse("it lists no parts");
  if (parts->size() > MAX_INDEX_PARTS) refuse("it lists too many parts");
  IndexHead head{.index_size = *index_size, .parts = {}};
  std::int64_t next = 0;  // where the next part must begin
  for (const Json& row : *parts) {
    if (!row.is_array() || row.size() != 3 || !row[2].is_string()) refuse("a part is not [offset, length, digest]");
    const auto offset = whole_number(row[0]);
    const auto length = whole_number(row[1]);
    const std::string& digest = row[2].get_ref<const std::string&>();
    if (!offset || *offset != next) refuse("a part does not begin where the one before ends");
    if (!length || *length <= 0 || *length > MAX_INDEX_PART_BYTES || *length > *index_size - next) {
      refuse("a part's length is out of range");
    }
    if (!is_digest(digest)) refuse("a part's digest is not 64 hexadecimal digits");
    head.parts.push_back({*offset, *length, digest});
    next += *length;
  }
  if (next != *index_size) refuse("its parts do not cover the index");
  return head;
}

}  // namespace qv
