#include "install/index/file_index.h"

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
  EXPECT_EQ(index_from_json(index_to_json(entries).dump(), 1000), entries);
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
#ifdef _WIN32
      {"a drive", with("path", "C:x")},
#endif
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
      // Each target alone stays inside; followed through "d/up" the second leaves Game.
      {"a link through another link", rows({{.path = "d/up", .kind = IndexEntry::Kind::link, .target = ".."},
                                            {.path = "esc", .kind = IndexEntry::Kind::link, .target = "d/up/.."}})},
      {"a file below a file", rows({file_row("readme.txt"), file_row("readme.txt/b.pak")})},
      {"a folder in the place of the record", with("path", "installed_files.json/x")},
      {"a leading NUL", with("path", std::string("\0a.txt", 6))},
      {"a NUL inside a path", with("path", std::string("a.txt\0x", 7))},
      {"a name longer than a file system holds", with("path", std::string(300, 'n'))},
      {"a path thousands of folders deep", with("path",
                                                [] {
                                                  std::string deep;
                                                  for (int level = 0; level < 8400; ++level) deep += "d/";
                                                  return deep + "f";
                                                }())},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(index_from_json(c.document.dump(), 1000), Failure) << c.what;
  }
}

// The text is read row by row: whatever a row could hold besides its plain values, and sizes that
// no stored bytes unpack to or no whole number sums, end the reading.
TEST(FileIndex, RefusesTextThatCannotBeBounded) {
  const std::string file = index_to_json({file_row("a.txt")})["entries"][0].dump();
  const auto sized = [](std::int64_t size, int method, std::int64_t compressed) {
    IndexEntry row = file_row("b.txt");
    row.size = size;
    row.method = method;
    row.compressed_size = compressed;
    return index_to_json({row})["entries"][0].dump();
  };
  const auto huge = [](const std::string& path) {
    IndexEntry row = file_row(path);
    row.size = INT64_MAX / 2 + 1;
    row.method = 12;  // judged only when fetched
    return index_to_json({row})["entries"][0].dump();
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no JSON", R"({"format": 1, "entries": [)"},
      {"a document that is a list", "[]"},
      {"rows that are not a list", R"({"format": 1, "entries": {}})"},
      {"an empty row", R"({"format": 1, "entries": [{}]})"},
      {"a row that is a list", R"({"format": 1, "entries": [[]]})"},
      {"a row that is a number", R"({"format": 1, "entries": [7]})"},
      {"a row holding a list", R"({"format": 1, "entries": [{"path": "a", "kind": "folder", "x": [[]]}]})"},
      {"a member that nests", R"({"format": 1, "x": {"y": []}, "entries": []})"},
      {"no format after the rows", R"({"entries": [)" + file + "]}"},
      {"a stored size unlike the stored bytes", R"({"format": 1, "entries": [)" + sized(8, ZIP_STORED, 7) + "]}"},
      {"a deflated size beyond deflate's ratio",
       R"({"format": 1, "entries": [)" + sized(7 * 1032 + 1, ZIP_DEFLATED, 7) + "]}"},
      {"a size of 2^62", R"({"format": 1, "entries": [)" + sized(std::int64_t{1} << 62, ZIP_DEFLATED, 7) + "]}"},
      {"sizes whose sum overflows", R"({"format": 1, "entries": [)" + huge("b") + "," + huge("c") + "]}"},
  };
  for (const auto& [what, text] : cases) {
    EXPECT_THROW(index_from_json(text, 1000), Failure) << what;
  }
  // The largest a deflated entry may unpack to, and the format given after the rows, are read.
  EXPECT_EQ(index_from_json(R"({"entries": [)" + sized(7 * 1032, ZIP_DEFLATED, 7) + R"(], "format": 1})", 1000).size(),
            1u);
}

}  // namespace
}  // namespace qv
