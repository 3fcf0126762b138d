#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/index/file_index.h"
#include "install/index/index_head.h"

namespace qv {

// A part ends after a row whose path hashes to 0 modulo this, so that a row added or removed moves
// no cut but its own part's; no part holds more than INDEX_PART_MOST_ROWS rows.
inline constexpr std::uint64_t INDEX_PART_AVERAGE_ROWS = 128;
inline constexpr std::size_t INDEX_PART_MOST_ROWS = 1024;

// An index cut into parts: its head (with `parts_file` left empty) and the parts file's bytes.
struct IndexCut {
  IndexHead head;
  std::string parts_text;
};

// Cuts `text`, the index of `entries` as index_to_text writes it (a row to a line), after the rows
// the rule above picks; the first part starts with the text's opening, the last ends with its close.
// The parts with their bases added back, joined, are `text` again. Throws Failure when `text` is not
// laid out a row to a line for these entries.
IndexCut cut_index_text(const std::vector<IndexEntry>& entries, std::string_view text);

// The parts file of `head` cut again from the whole index `text` (each part by its lines, its
// locations moved back by its base), when every part matches its digest; nothing otherwise.
std::optional<std::string> parts_from_index(const IndexHead& head, std::string_view text);

}  // namespace qv
