/*
 * Writes the head of a file index as JSON text and reads it back, refusing one whose parts do not
 * fit together. Reading goes from the outside in: the text's size before parsing, then the format,
 * the file name and the total size, then each part against the end of the one before. Every
 * refusal leaves as a Failure with the same opening words, so a head that is returned has passed
 * all the checks.
 */
#include "install/index/index_head.h"

#include <algorithm>

#include "core/errors.h"
#include "core/file_name.h"
#include "core/json_text.h"
#include "install/digest_text.h"
#include "install/index/index_locations.h"

namespace qv {
namespace {

// Written into every head and required of every head read, so changing it makes this reader refuse
// the heads written before.
constexpr int FORMAT = 1;

// Being [[noreturn]], it lets the checks below use an optional's value right after the test that
// refuses an empty one.
[[noreturn]] void refuse(const std::string& why) { throw Failure("The build's index head is unusable: " + why); }

}  // namespace

bool is_parts_file_name(std::string_view name) {
  // The letters are compared as ASCII ranges, so the locale has no say. Characters such as "%",
  // "?" and "/" fail, which lets beside_index append the name without escaping it.
  return is_plain_file_name(name) && name.size() <= 255 && name.front() != '.' && std::ranges::all_of(name, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
         });
}

// Nothing is checked here: the digest goes between quotes as it stands, and offsets that do not
// join up are only found by head_from_json.
std::string head_to_text(const IndexHead& head) {
  std::string text = "{\"format\": " + std::to_string(FORMAT) + ", \"parts_file\": " + Json(head.parts_file).dump() +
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
    // Whatever the decoder throws is turned into a Failure, the one kind of error a caller has to
    // expect for a bad head.
    refuse(error.what());
  }
  if (!document.is_object()) refuse("it is no object");
  const auto format = document.find("format");
  // An empty optional never equals FORMAT, so a format that is no whole number is refused here as
  // well.
  if (format == document.end() || whole_number(*format) != FORMAT) refuse("its format is not 1");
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
  // With parts of 300 and 200 bytes and a parts_size of 500 it goes 0, 300, 500; a second part at
  // 299 or 301 is refused, so parts neither overlap nor leave gaps.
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
    // The length is compared with the room left rather than added to `next`, so a huge number
    // cannot overflow. `next` never passes parts_size, which keeps the difference at 0 or more.
    if (!length || *length <= 0 || *length > MAX_INDEX_PART_BYTES || *length > *parts_size - next) {
      refuse("a part's length is out of range");
    }
    if (!is_digest(digest)) refuse("a part's digest is not 64 hexadecimal digits");
    if (!base || *base < 0 || *base > LARGEST_INDEX_LOCATION) refuse("a part's base is out of range");
    const auto lines = whole_number(row[4]);
    // A line break takes one byte, so a part cannot hold more of them than its length.
    if (!lines || *lines < 0 || *lines > *length) refuse("a part's count of lines is out of range");
    head.parts.push_back({*offset, *length, digest, *base, *lines});
    next += *length;
  }
  // Catches a list that stops early. An empty list passes only when parts_size is 0.
  if (next != *parts_size) refuse("its parts do not cover the parts file");
  return head;
}

}  // namespace qv
