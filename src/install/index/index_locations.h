#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// No archive location of an index reaches past this: a base or a moved location beyond it is no
// location of any archive.
inline constexpr std::int64_t LARGEST_INDEX_LOCATION = std::int64_t{1} << 62;

// `text` (rows of an index, as index_to_text writes them) with each "header_offset" and
// "data_offset" member's number moved by `delta`; nothing when a number is not a plain whole number
// or would leave 0 to LARGEST_INDEX_LOCATION. Only a member's key is followed by `":` (inside a
// string a quote is escaped), so no text of a path or target is touched.
std::optional<std::string> rebase_locations(std::string_view text, std::int64_t delta);

// The first location in `text`, or 0 when it holds none.
std::int64_t first_location(std::string_view text);

}  // namespace qv
