#include "install/index/index_locations.h"

#include <algorithm>
#include <iterator>

namespace qv {
namespace {

constexpr std::string_view LOCATION_KEYS[] = {"\"header_offset\":", "\"data_offset\":"};

}  // namespace

std::int64_t first_location(std::string_view text) {
  std::size_t first = std::string_view::npos;
  for (const std::string_view key : LOCATION_KEYS) first = std::min(first, text.find(key));
  if (first == std::string_view::npos) return 0;
  const std::size_t digits = text.find(':', first) + 1;
  std::int64_t value = 0;
  for (std::size_t at = digits; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
  }
  return value;
}

std::optional<std::string> rebase_locations(std::string_view text, std::int64_t delta) {
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t done = 0;
  // Where each key is next found: a key is looked for again only once the text passed it, so a key
  // the text never holds is looked for once, not once a row.
  std::size_t next[std::size(LOCATION_KEYS)];
  for (std::size_t k = 0; k < std::size(LOCATION_KEYS); ++k) next[k] = text.find(LOCATION_KEYS[k]);
  for (;;) {
    std::size_t key_at = std::string_view::npos;
    std::size_t key_size = 0;
    for (std::size_t k = 0; k < std::size(LOCATION_KEYS); ++k) {
      if (next[k] != std::string_view::npos && next[k] < done) next[k] = text.find(LOCATION_KEYS[k], done);
      if (next[k] < key_at) {
        key_at = next[k];
        key_size = LOCATION_KEYS[k].size();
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
      if (value > LARGEST_INDEX_LOCATION / 10) return std::nullopt;  // never past int64, however many digits
      value = value * 10 + (text[at] - '0');
    }
    if (value > LARGEST_INDEX_LOCATION || delta > LARGEST_INDEX_LOCATION - value || value + delta < 0) {
      return std::nullopt;
    }
    out.append(text.substr(done, digits - done));
    out += std::to_string(value + delta);
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace qv
