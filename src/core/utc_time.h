#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// "YYYY-MM-DDTHH:MM:SSZ" for `when`, in UTC, to the second.
std::string utc_stamp(std::chrono::system_clock::time_point when);

// The moment that `text` names in exactly utc_stamp's form (a real date, hours 00 to 23, minutes and
// seconds 00 to 59, the year from 1970 to 9999), or nothing for any other text.
std::optional<std::chrono::sys_seconds> parse_utc_stamp(std::string_view text);

}  // namespace qv
