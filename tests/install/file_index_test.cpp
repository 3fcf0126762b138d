#include "install/file_index.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace qv {
namespace {

IndexEntry file_row(const std::string& path) {
  return {.path = path,
          .size = 5,
          .sha256 = std::string(64, 'a'),
          .executable = true,
          .header_offset = 100,
          .fetch_length = 60,
          .method = ZIP_DEFLATED,
          .compressed_size = 7};
}

TEST(FileIndex, RowsComeBackAsWritten) {
  const std::vector<IndexEntry> entries = {
      {.path = "Data", .kind = IndexEntry::Kind::folder},
      file_row("Data/a.txt"),
      {.path = "Data/current", .kind = IndexEntry::Kind::link, .target = "a.txt"},
  };
  EXPECT_EQ(index_from_json(index_to_json(entries), 1000), entries);
}

TEST(FileIndex, RefusesWhatAnUpdateCouldNotTrust) {
  const auto with = [](const std::string& key, const Json& value) {
    Json row = index_to_json({file_row("a.txt")})["entries"][0];
    row[key] = value;
    return Json{{"format", 1}, {"entries", {row}}};
  };
  const auto rows = [](std::vector<IndexEntry> entries) { return index_to_json(entries); };
  struct Case {
    const char* what;
    Json document;
  };
  const std::vector<Case> cases = {
      {"another format", {{"format", 2}, {"entries", Json::array()}}},
      {"a path with ..", with("path", "a/../../b")},
      {"a rooted path", with("path", "/etc/passwd")},
      {"a backslash", with("path", "a\\b")},
      {"a drive", with("path", "C:x")},
      {"the version record", with("path", "installed_version.json")},
      {"the record of installed files", with("path", "installed_files.json")},
      {"a size with a fraction", with("size", 5.5)},
      {"a size beyond any whole number", with("size", 1e300)},
      {"a digest that is no digest", with("sha256", "abc")},
      {"bytes beyond the archive", with("header_offset", 990)},
      {"a path given twice", rows({file_row("a.txt"), file_row("a.txt")})},
      {"a path under a link",
       rows({{.path = "l", .kind = IndexEntry::Kind::link, .target = "d"}, file_row("l/a.txt")})},
      {"a link leading outside", rows({{.path = "d/l", .kind = IndexEntry::Kind::link, .target = "../../x"}})},
      {"a rooted link", rows({{.path = "l", .kind = IndexEntry::Kind::link, .target = "/etc"}})},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(index_from_json(c.document, 1000), Failure) << c.what;
  }
}

}  // namespace
}  // namespace qv
