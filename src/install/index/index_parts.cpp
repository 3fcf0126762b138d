#include "install/index/index_parts.h"

#include <algorithm>
#include <iterator>

#include "core/errors.h"
#include "core/file_name.h"
#include "core/json_text.h"
#include "install/digest.h"
#include "install/digest_text.h"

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

constexpr std::int64_t kLargestLocation = std::int64_t{1} << 62;
constexpr std::string_view kLocationKeys[] = {"\"header_offset\":", "\"data_offset\":"};

// The first location in `text`, or 0 when it holds none.
std::int64_t first_location(std::string_view text) {
  std::size_t first = std::string_view::npos;
  for (const std::string_view key : kLocationKeys) first = std::min(first, text.find(key));
  if (first == std::string_view::npos) return 0;
  const std::size_t digits = text.find(':', first) + 1;
  std::int64_t value = 0;
  for (std::size_t at = digits; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
  }
  return value;
}

}  // namespace

bool is_parts_file_name(std::string_view name) {
  return is_plain_file_name(name) && name.size() <= 255 && name.front() != '.' && std::ranges::all_of(name, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
         });
}

std::optional<std::string> rebase_locations(std::string_view text, std::int64_t delta) {
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t done = 0;
  // Where each key is next found: a key is looked for again only once the text passed it, so a key
  // the text never holds is looked for once, not once a row.
  std::size_t next[std::size(kLocationKeys)];
  for (std::size_t k = 0; k < std::size(kLocationKeys); ++k) next[k] = text.find(kLocationKeys[k]);
  for (;;) {
    std::size_t key_at = std::string_view::npos;
    std::size_t key_size = 0;
    for (std::size_t k = 0; k < std::size(kLocationKeys); ++k) {
      if (next[k] != std::string_view::npos && next[k] < done) next[k] = text.find(kLocationKeys[k], done);
      if (next[k] < key_at) {
        key_at = next[k];
        key_size = kLocationKeys[k].size();
      }
    }
    if (key_at == std::string_view::npos) break;
    const std::size_t digits = key_at + key_size;
    std::size_t end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // A plain whole number: no sign, no leading zero, no fraction or exponent after it.
    if (end == digits || end - digits > 19 || (text[digits] == '0' && end - digits > 1)) return std::nullopt;
    if (end < text.size() && (text[end] == '.' || text[end] == 'e' || text[end] == 'E')) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t at = digits; at < end; ++at) {
      if (value > kLargestLocation / 10) return std::nullopt;  // never past int64, however many digits
      value = value * 10 + (text[at] - '0');
    }
    if (value > kLargestLocation || delta > kLargestLocation - value || value + delta < 0) return std::nullopt;
    out.append(text.substr(done, digits - done));
    out += std::to_string(value + delta);
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

IndexCut cut_index_text(const std::vector<IndexEntry>& entries, std::string_view text) {
  // index_to_text puts a line break before each row, one before the close and one after it.
  std::vector<std::size_t> breaks;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    breaks.push_back(at);
  }
  if (breaks.size() != entries.size() + 2) throw Failure("the index's text is not laid out a row to a line");
  IndexCut out;
  std::size_t start = 0;
  std::size_t rows = 0;
  const auto cut = [&](std::size_t end) {
    const std::string_view bytes = text.substr(start, end - start);
    const std::int64_t base = first_location(bytes);
    const auto relative = rebase_locations(bytes, -base);
    if (!relative) throw Failure("the index's locations are not plain whole numbers");
    out.head.parts.push_back({static_cast<std::int64_t>(out.parts_text.size()),
                              static_cast<std::int64_t>(relative->size()), sha256_text(*relative), base,
                              static_cast<std::int64_t>(std::ranges::count(bytes, '\n'))});
    out.parts_text += *relative;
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
  out.head.parts_size = static_cast<std::int64_t>(out.parts_text.size());
  return out;
}

std::string head_to_text(const IndexHead& head) {
  std::string text = "{\"format\": " + std::to_string(kFormat) + ", \"parts_file\": " + Json(head.parts_file).dump() +
                     ", \"parts_size\": " + std::to_string(head.parts_size) + ", \"parts\": [";
  for (std::size_t i = 0; i < head.parts.size(); ++i) {
    const IndexPart& part = head.parts[i];
    text += (i == 0 ? "\n[" : ",\n[") + std::to_string(part.offset) + "," + std::to_string(part.length) + ",\"" +
            part.sha256 + "\"," + std::to_string(part.base) + "," + std::to_string(part.lines) + "]";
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
  const auto file = document.find("parts_file");
  if (file == document.end() || !file->is_string() || !is_parts_file_name(file->get_ref<const std::string&>())) {
    refuse("its parts file is no plain file name");
  }
  const auto size = document.find("parts_size");
  const auto parts_size = size == document.end() ? std::nullopt : whole_number(*size);
  if (!parts_size || *parts_size < 0 || *parts_size > largest_index) refuse("its parts' size is out of range");
  const auto parts = document.find("parts");
  if (parts == document.end() || !parts->is_array()) refuse("it lists no parts");
  if (parts->size() > MAX_INDEX_PARTS) refuse("it lists too many parts");
  IndexHead head{.parts_file = file->get<std::string>(), .parts_size = *parts_size, .parts = {}};
  std::int64_t next = 0;  // where the next part must begin
  for (const Json& row : *parts) {
    if (!row.is_array() || row.size() != 5 || !row[2].is_string()) {
      refuse("a part is not [offset, length, digest, base, lines]");
    }
    const auto offset = whole_number(row[0]);
    const auto length = whole_number(row[1]);
    const std::string& digest = row[2].get_ref<const std::string&>();
    const auto base = whole_number(row[3]);
    if (!offset || *offset != next) refuse("a part does not begin where the one before ends");
    if (!length || *length <= 0 || *length > MAX_INDEX_PART_BYTES || *length > *parts_size - next) {
      refuse("a part's length is out of range");
    }
    if (!is_digest(digest)) refuse("a part's digest is not 64 hexadecimal digits");
    if (!base || *base < 0 || *base > kLargestLocation) refuse("a part's base is out of range");
    const auto lines = whole_number(row[4]);
    if (!lines || *lines < 0 || *lines > *length) refuse("a part's count of lines is out of range");
    head.parts.push_back({*offset, *length, digest, *base, *lines});
    next += *length;
  }
  if (next != *parts_size) refuse("its parts do not cover the parts file");
  return head;
}

std::optional<std::string> parts_from_index(const IndexHead& head, std::string_view text) {
  std::string parts;
  std::size_t at = 0;
  for (const IndexPart& part : head.parts) {
    std::size_t end = at;
    for (std::int64_t line = 0; line < part.lines; ++line) {
      end = text.find('\n', end);
      if (end == std::string_view::npos) return std::nullopt;
      ++end;
    }
    const auto relative = rebase_locations(text.substr(at, end - at), -part.base);
    if (!relative || static_cast<std::int64_t>(relative->size()) != part.length ||
        sha256_text(*relative) != part.sha256) {
      return std::nullopt;
    }
    parts += *relative;
    at = end;
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}

}  // namespace qv
