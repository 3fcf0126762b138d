/*
 * Writes and reads back a JSON list of installed files with their sizes, modification times and
 * digests, and tells from file metadata alone whether a file still matches its row.
 * write_install_record stamps the list with ticks_now; read_install_record returns that stamp as
 * recorded_at, which still_as_recorded takes as its time limit. Times are raw counts of the file
 * system clock, so they compare only with one another.
 */
#include "install/install_record.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "core/atomic_file.h"
#include "core/contained_path.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/path_text.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The reader refuses any other number, so a change to the layout of the rows needs a new one.
constexpr int kFormat = 1;

// Judges the text alone and never looks at the disk. Refusing every colon and backslash keeps out
// "C:/x" and "..\x", and the loop refuses "data/../x".
bool is_safe_relative(const std::string& path) {
  if (path.empty() || path.starts_with('/') || path.find('\\') != std::string::npos ||
      path.find(':') != std::string::npos) {
    return false;
  }
  for (const auto part : split_any_separator(path)) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

// The member `key` of `row` as a whole number; throws for anything else (a number with a fraction or
// an exponent could lie beyond the range of the type).
std::int64_t whole_member(const Json& row, const char* key) {
  const Json& value = row.at(key);
  // is_number_integer also holds for unsigned values, so 9223372036854775808 needs the second
  // test, or it would wrap to a negative number.
  if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)) {
    throw Failure("not a whole number");
  }
  return value.get<std::int64_t>();
}

}  // namespace

std::optional<std::int64_t> modification_ticks(const fs::path& path) {
  std::error_code error;
  const auto time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  return static_cast<std::int64_t>(time.time_since_epoch().count());
}

std::int64_t ticks_now() {
  return static_cast<std::int64_t>(fs::file_time_type::clock::now().time_since_epoch().count());
}

bool still_as_recorded(const fs::path& game, const RecordedFile& file, std::int64_t recorded_at) {
  const fs::path path = game / path_from_utf8(file.path);
  std::error_code error;
  // The status of the entry itself: a link in the file's place fails the next test instead of
  // being followed.
  const auto status = fs::symlink_status(path, error);
  if (error || !fs::is_regular_file(status)) return false;
  const auto size = fs::file_size(path, error);
  if (error || static_cast<std::int64_t>(size) != file.size) return false;
  const auto mtime = modification_ticks(path);
  // With recorded_at 500, a matching time of 499 passes and 500 does not.
  return mtime && *mtime == file.mtime && file.mtime < recorded_at;
}

void write_install_record(const fs::path& tree, const std::vector<RecordedFile>& files) {
  Json rows = Json::array();
  for (const RecordedFile& file : files) {
    rows.push_back({{"path", file.path}, {"size", file.size}, {"mtime", file.mtime}, {"sha256", file.sha256}});
  }
  const Json record = {{"format", kFormat}, {"recorded_at", ticks_now()}, {"files", std::move(rows)}};
  const fs::path path = tree / INSTALL_RECORD_FILE;
  std::error_code ignored;
  fs::remove(path, ignored);  // whatever the archive put there, a link included, is never written through
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << dump_file_form(record);
  // Closing flushes the buffer, so the test must come after it to catch a write that fails only
  // then.
  out.close();
  if (!out) throw Failure("Cannot write " + path_to_utf8(path) + ": " + std::generic_category().message(errno));
}

std::optional<InstallRecord> read_install_record(const fs::path& game) {
  try {
    const Json json = decode_json_body(read_file_bytes(game / INSTALL_RECORD_FILE));
    // A missing format reads as null, which differs from kFormat.
    if (!json.is_object() || json.value("format", Json()) != kFormat) return std::nullopt;
    InstallRecord record;
    record.recorded_at = whole_member(json, "recorded_at");
    for (const Json& row : json.at("files")) {
      RecordedFile file{row.at("path").get<std::string>(), whole_member(row, "size"), whole_member(row, "mtime"),
                        row.at("sha256").get<std::string>()};
      // One bad path discards the whole record, not just its row.
      if (!is_safe_relative(file.path)) return std::nullopt;
      record.files.push_back(std::move(file));
    }
    return record;
  } catch (const std::exception&) {
    return std::nullopt;  // missing or damaged: nothing in it can be trusted
  }
}

}  // namespace qv
