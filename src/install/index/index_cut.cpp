#include "install/index/index_cut.h"

#include <algorithm>

#include "core/errors.h"
#include "install/digest.h"
#include "install/index/index_locations.h"

namespace qv {
namespace {

// FNV-1a: a fixed hash, so the publisher's cuts never depend on the platform or the run.
std::uint64_t path_hash(std::string_view path) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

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
