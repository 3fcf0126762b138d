/*
 * Expresses one index text as edits of another and replays them. make_index_delta writes keep,
 * drop and add steps that walk the old rows once, top to bottom; apply_index_delta follows them
 * with the same forward cursor, so the order of steps matters and each old row must be kept or
 * dropped. A keep carries a shift, so rows that differ only in where the archive holds them are
 * not sent again. delta_named_for finds the delta to fetch in the manifest.
 */
#include "install/index/index_delta.h"

#include <map>

#include "core/errors.h"
#include "install/digest.h"
#include "install/digest_text.h"
#include "install/index/file_index.h"
#include "install/index/index_head.h"
#include "install/index/index_locations.h"

namespace qv {
namespace {

constexpr int FORMAT = 1;

[[noreturn]] void refuse(const std::string& why) { throw Failure("The host's index delta is unusable: " + why); }

// A row's path, read from its own JSON (the publisher's side, where every row is its own).
std::string row_path(std::string_view row) {
  const Json parsed = decode_json_body(row);
  return parsed.at("path").get<std::string>();
}

// Searches the raw text: quotes inside a JSON string are escaped, so a path with these words in it
// cannot match.
bool has_location(std::string_view row) { return row.find("\"header_offset\":") != std::string_view::npos; }

// A row's text with its locations moved back to 0, and the move: two rows of the same relative
// text are the same row but for where the archive holds it.
struct RelativeRow {
  std::string text;
  std::int64_t base = 0;
};

RelativeRow relative(std::string_view row) {
  const std::int64_t base = first_location(row);
  auto text = rebase_locations(row, -base);
  if (!text) throw Failure("the index's locations are not plain whole numbers");
  return {std::move(*text), base};
}

// The views point into `text`, which must outlive them.
std::vector<std::string_view> rows_of(std::string_view text) {
  auto rows = index_text_rows(text);
  if (!rows) throw Failure("the index's text is not laid out a row to a line");
  return std::move(*rows);
}

}  // namespace

std::optional<IndexDeltaLink> delta_named_for(const Json& manifest, std::string_view from) {
  const auto list = manifest.find(std::string(INDEX_DELTAS_KEY));
  if (list == manifest.end() || !list->is_array()) return std::nullopt;
  std::size_t read = 0;
  for (const Json& link : *list) {
    // Counts each item looked at, matching or not, so a long list cannot prolong the search.
    if (++read > MAX_INDEX_DELTAS) break;
    if (!link.is_object() || stated_digest(link, "from") != comparable_digest(from)) continue;
    IndexDeltaLink found{.from = std::string(from),
                         .filename = member_text(link, "filename"),
                         .sha256 = stated_digest(link, "sha256"),
                         .size = 0};
    const auto size = link.find("size");
    // A missing or mistyped size becomes 0, which the range check below refuses.
    found.size = size == link.end() ? 0 : whole_number(*size).value_or(0);
    if (!is_parts_file_name(found.filename) || !is_digest(found.sha256) || found.size < 1 ||
        found.size > MAX_INDEX_DELTA_BYTES) {
      throw Failure("The host's manifest names an index delta that cannot be used.");
    }
    return found;
  }
  return std::nullopt;
}

// For old rows A, B, C, D and new rows A, C, X, D, where B took 500 bytes and X takes 300, the
// steps are keep 1 shift 0, drop 1, keep 1 shift -500, add X, keep 1 shift -200.
std::string make_index_delta(std::string_view old_text, std::string_view new_text) {
  const std::vector<std::string_view> old_rows = rows_of(old_text);
  const std::vector<std::string_view> new_rows = rows_of(new_text);
  std::map<std::string, std::size_t> old_by_path;
  for (std::size_t i = 0; i < old_rows.size(); ++i) old_by_path.emplace(row_path(old_rows[i]), i);
  std::vector<std::string> steps;
  std::size_t next_old = 0;  // the first old row not yet kept or dropped
  std::int64_t keep_count = 0;
  std::int64_t keep_shift = 0;
  // Leaves keep_shift as it is, so a row without locations that opens the next run takes over the
  // last shift.
  const auto end_keep = [&] {
    if (keep_count > 0) {
      steps.push_back("[\"keep\"," + std::to_string(keep_count) + "," + std::to_string(keep_shift) + "]");
    }
    keep_count = 0;
  };
  // The pending keep is written before the drop, because its rows come first in the old text.
  const auto drop_to = [&](std::size_t old_row) {
    if (old_row == next_old) return;
    end_keep();
    steps.push_back("[\"drop\"," + std::to_string(old_row - next_old) + "]");
    next_old = old_row;
  };
  for (const std::string_view row : new_rows) {
    const auto old = old_by_path.find(row_path(row));
    // Steps only move forward, so a row whose old place is already passed is added in full. A
    // changed row is added too, and its old row falls to a later drop.
    if (old != old_by_path.end() && old->second >= next_old) {
      const RelativeRow was = relative(old_rows[old->second]);
      const RelativeRow is = relative(row);
      if (was.text == is.text) {
        drop_to(old->second);
        // A row without locations moves with whatever run it lies in.
        const std::int64_t shift = has_location(row) ? is.base - was.base : keep_shift;
        if (keep_count > 0 && shift != keep_shift) end_keep();
        keep_shift = shift;
        ++keep_count;
        ++next_old;
        continue;
      }
    }
    end_keep();
    steps.push_back("[\"add\"," + std::string(row) + "]");
  }
  // Accounts for the old rows left at the end, which apply_index_delta insists on. With none left
  // it returns before closing the run, hence the end_keep after it.
  drop_to(old_rows.size());
  end_keep();
  std::string text = "{\"format\": " + std::to_string(FORMAT) + ", \"from\": \"" + sha256_text(old_text) +
                     "\", \"to\": \"" + sha256_text(new_text) + "\", \"steps\": [";
  for (std::size_t i = 0; i < steps.size(); ++i) text += (i == 0 ? "\n" : ",\n") + steps[i];
  return text + "\n]}\n";
}

std::string apply_index_delta(std::string_view old_text, std::string_view old_sha256, std::string_view delta_text) {
  if (static_cast<std::int64_t>(delta_text.size()) > MAX_INDEX_DELTA_BYTES) refuse("it is too large");
  Json delta;
  try {
    // The steps, their values and an added row's chunk lists: nothing deeper.
    delta = decode_json_body(delta_text, [](int depth, Json::parse_event_t, Json&) {
      // The delta is at depth 0, its steps at 1, a step at 2, an added row at 3, its chunk list at
      // 4, a chunk at 5 and the chunk's values at 6.
      if (depth > 6) refuse("it nests deeper than its rows");
      return true;
    });
  } catch (const JsonSyntaxError& error) {
    refuse(error.what());
  } catch (const TextDecodingError& error) {
    refuse(error.what());
  }
  if (!delta.is_object()) refuse("it is no object");
  const auto format = delta.find("format");
  if (format == delta.end() || whole_number(*format) != FORMAT) refuse("its format is not 1");
  // The digest is taken from the caller, not computed here, so it must be that of `old_text`.
  if (stated_digest(delta, "from") != comparable_digest(old_sha256)) refuse("it is for another index");
  const auto steps = delta.find("steps");
  if (steps == delta.end() || !steps->is_array()) refuse("it lists no steps");
  const auto old_rows = index_text_rows(old_text);
  if (!old_rows) refuse("the index it applies to is not laid out a row to a line");
  std::vector<std::string> rows;
  // Starts at the whole old text and grows with added rows; a drop takes nothing off.
  std::int64_t size = static_cast<std::int64_t>(old_text.size());
  std::size_t next_old = 0;
  // next_old never passes the row count, so the subtraction cannot wrap. With 10 rows and next_old
  // at 7, a count of 3 passes and 4 is refused.
  const auto count_of = [&](const Json& step) {
    const auto count = step.size() >= 2 ? whole_number(step[1]) : std::nullopt;
    if (!count || *count < 1 || static_cast<std::uint64_t>(*count) > old_rows->size() - next_old) {
      refuse("a step reaches past the rows of the index it applies to");
    }
    return static_cast<std::size_t>(*count);
  };
  for (const Json& step : *steps) {
    const std::string kind = step.is_array() && !step.empty() && step[0].is_string() ? step[0].get<std::string>() : "";
    if (kind == "keep" && step.size() == 3) {
      const std::size_t count = count_of(step);
      const auto shift = whole_number(step[2]);
      if (!shift) refuse("a step moves its rows by no whole number");
      for (std::size_t i = 0; i < count; ++i) {
        auto moved = rebase_locations((*old_rows)[next_old++], *shift);
        if (!moved) refuse("a step moves a row out of the archive");
        rows.push_back(std::move(*moved));
      }
    } else if (kind == "drop" && step.size() == 2) {
      next_old += count_of(step);
    } else if (kind == "add" && step.size() == 2 && step[1].is_object()) {
      // Compact output escapes line breaks inside strings, which keeps the row on one line as the
      // index layout requires.
      rows.push_back(step[1].dump(-1, ' ', false, Json::error_handler_t::strict));
      size += static_cast<std::int64_t>(rows.back().size());
    } else {
      refuse("a step is not [\"keep\", n, shift], [\"drop\", n] or [\"add\", row]");
    }
    if (size > MAX_INDEX_BYTES || rows.size() > MAX_INDEX_ROWS) refuse("the index it makes is too large");
  }
  // A delta that ends early is refused here instead of silently losing the remaining rows.
  if (next_old != old_rows->size()) refuse("its steps leave rows of the index it applies to unread");
  return index_text_of_rows(rows);
}

}  // namespace qv
