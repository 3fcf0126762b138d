#include "install/record/install_record.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "core/atomic_file.h"
#include "core/contained_path.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/path_text.h"
#include "install/game_path.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The first format was one JSON document, which cannot be read without holding all of it: past
// about 90,000 files it outgrew the read limit. The second is still one JSON document, written a file
// to a line so it is read a line at a time:
//   {"format": 2, "files": [
//   ["data/a.pak", 1024, 1734300000000000000, "<sha256>", false],
//   ...
//   ]}
// A row is [path, size, time, sha256] with the executable bit after them where the platform keeps one.
constexpr int FIRST_FORMAT = 1;
constexpr std::string_view LINE_HEADER = R"({"format": 2, "files": [)";
constexpr std::string_view LINE_END = "]}";
// A row is a path, three numbers and a digest; no file's row comes near this.
constexpr std::size_t LONGEST_LINE = 64 << 10;

// `value` as a whole number (whole_number); throws for anything else.
std::int64_t required_whole(const Json& value) {
  const auto whole = whole_number(value);
  if (!whole) throw Failure("not a whole number");
  return *whole;
}

RecordedFile checked(RecordedFile file) {
  if (!is_game_path(file.path)) throw Failure("not a game path");
  return file;
}

std::vector<RecordedFile> first_format_files(const Json& json) {
  std::vector<RecordedFile> files;
  for (const Json& row : json.at("files")) {
    files.push_back(checked({row.at("path").get<std::string>(), required_whole(row.at("size")),
                             required_whole(row.at("mtime")), row.at("sha256").get<std::string>()}));
  }
  return files;
}

RecordedFile line_format_row(const Json& row) {
  if (!row.is_array() || row.size() < 4 || row.size() > 5) throw Failure("not a row");
  RecordedFile file{row[0].get<std::string>(), required_whole(row[1]), required_whole(row[2]),
                    row[3].get<std::string>()};
  if (row.size() == 5) file.executable = row[4].get<bool>();
  return checked(std::move(file));
}

// The record's lines, one at a time; a line longer than any row is damage, so a damaged record
// never fills memory.
class LineReader {
 public:
  explicit LineReader(const fs::path& path) : in_(path, std::ios::binary), buffer_(LONGEST_LINE + 1) {}

  // The next line without its end, or nothing at the end of the file.
  std::optional<std::string> next() {
    in_.getline(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    const auto count = static_cast<std::size_t>(in_.gcount());
    if (in_.fail()) {
      if (count == 0 && in_.eof()) return std::nullopt;
      throw Failure("line too long or unreadable");
    }
    return std::string(buffer_.data(), in_.eof() ? count : count - 1);
  }

 private:
  std::ifstream in_;
  std::vector<char> buffer_;
};

// The rows after the header line, each a JSON array on a line of its own, all but the last followed
// by a comma, then the closing line and nothing after it.
std::vector<RecordedFile> line_format_files(LineReader& lines) {
  std::vector<RecordedFile> files;
  bool comma_before = true;  // the header line opens the array: a first row may follow
  for (;;) {
    auto line = lines.next();
    if (!line) throw Failure("cut short");
    if (*line == LINE_END) break;
    if (!comma_before) throw Failure("row without a comma before it");
    comma_before = line->ends_with(',');
    if (comma_before) line->pop_back();
    files.push_back(line_format_row(Json::parse(*line)));
  }
  if (comma_before && !files.empty()) throw Failure("comma after the last row");
  if (lines.next()) throw Failure("text after the record");
  return files;
}

}  // namespace

std::optional<std::int64_t> modification_ticks(const fs::path& path) {
  std::error_code error;
  const auto time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  return static_cast<std::int64_t>(time.time_since_epoch().count());
}

fs::file_status status_inside(const fs::path& game, std::string_view path) {
  fs::path at = game;
  const auto parts = split_any_separator(path);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    at /= path_from_utf8(parts[i]);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(at, error);
    if (i + 1 == parts.size() || !fs::exists(status)) return status;
    if (!fs::is_directory(status)) return fs::file_status(fs::file_type::unknown);
  }
  return fs::file_status(fs::file_type::unknown);  // no path at all
}

bool still_as_recorded(const fs::path& game, const RecordedFile& file, std::int64_t recorded_at) {
  const fs::file_status status = status_inside(game, file.path);
  if (!fs::is_regular_file(status)) return false;
  if (file.executable && executable_bit(status) != file.executable) return false;
  const fs::path path = game / path_from_utf8(file.path);
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error || static_cast<std::int64_t>(size) != file.size) return false;
  const auto mtime = modification_ticks(path);
  return mtime && *mtime == file.mtime && file.mtime < recorded_at;
}

RealFolders::RealFolders(fs::path game) : game_(std::move(game)) {}

bool RealFolders::above(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return true;
  const std::string_view folder = path.substr(0, slash);
  const auto at = std::lower_bound(known_.begin(), known_.end(), folder);
  if (at != known_.end() && *at == folder) return true;
  if (!above(folder)) return false;
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(game_ / path_from_utf8(folder), error))) return false;
  known_.insert(std::lower_bound(known_.begin(), known_.end(), folder), std::string(folder));
  return true;
}

void write_install_record(const fs::path& tree, const std::vector<RecordedFile>& files) {
  std::string text(LINE_HEADER);
  text += '\n';
  for (std::size_t i = 0; i < files.size(); ++i) {
    const RecordedFile& file = files[i];
    Json row = Json::array({file.path, file.size, file.mtime, file.sha256});
    if (file.executable) row.push_back(*file.executable);
    // ASCII only, so no character of a name can end its line.
    text += row.dump(-1, ' ', true, Json::error_handler_t::replace);
    text += i + 1 < files.size() ? ",\n" : "\n";
  }
  text += LINE_END;
  text += '\n';
  write_file_atomically(tree / INSTALL_RECORD_FILE, text);
}

std::optional<InstallRecord> read_install_record(const fs::path& game) {
  try {
    // The record is Game's own file: a link in its place is not read.
    if (!fs::is_regular_file(status_inside(game, INSTALL_RECORD_FILE))) return std::nullopt;
    const fs::path path = game / INSTALL_RECORD_FILE;
    const auto recorded_at = modification_ticks(path);
    if (!recorded_at) return std::nullopt;
    InstallRecord record{.files = {}, .recorded_at = *recorded_at};
    LineReader lines(path);
    const auto header = lines.next();
    if (!header) return std::nullopt;
    if (*header == LINE_HEADER) {
      record.files = line_format_files(lines);
      return record;
    }
    // The first format is small enough to be read whole; a longer one was never readable.
    const Json json = decode_json_body(read_file_bytes(path));
    if (!json.is_object() || json.value("format", Json()) != FIRST_FORMAT) return std::nullopt;
    record.files = first_format_files(json);
    return record;
  } catch (const std::exception&) {
    return std::nullopt;  // missing or damaged: nothing in it can be trusted
  }
}

}  // namespace qv
