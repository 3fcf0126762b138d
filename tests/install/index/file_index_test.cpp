#include "install/index/file_index.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/chunker.h"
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

// A stored file of three chunks, its data 40 bytes into its record.
IndexEntry chunked_row(const std::string& path) {
  const std::int64_t min = CHUNK_SIZES.min;
  IndexEntry entry = {.path = path,
                      .size = 2 * min + 10,
                      .sha256 = std::string(64, 'a'),
                      .header_offset = 100,
                      .fetch_length = 2 * min + 10 + 60,
                      .method = ZIP_STORED,
                      .compressed_size = 2 * min + 10,
                      .data_offset = 140};
  entry.chunks = {{min, min, std::string(32, 'b')}, {min, min, std::string(32, 'c')}, {10, 10, std::string(32, 'd')}};
  return entry;
}

TEST(FileIndex, RowsComeBackAsWritten) {
  const std::vector<IndexEntry> entries = {
      {.path = "Data", .kind = IndexEntry::Kind::folder},
      file_row("Data/a.txt"),
      chunked_row("Data/big.pak"),
      {.path = "Data/current", .kind = IndexEntry::Kind::link, .target = "a.txt"},
  };
  EXPECT_EQ(index_from_json(index_to_json(entries).dump(), 1 << 20), entries);
  EXPECT_EQ(index_from_json(index_to_text(entries), 1 << 20), entries);
}

// A chunked file's row is as much an attacker's as the rest: chunks that do not tile the file and its
// data, sizes the chunker never makes, places outside the entry and lists longer than the file holds
// end the reading.
TEST(FileIndex, RefusesChunksThatDoNotTileTheFile) {
  const auto with = [](const std::function<void(Json&)>& change) {
    Json row = index_to_json({chunked_row("big.pak")})["entries"][0];
    change(row);
    return Json{{"format", 1}, {"entries", {row}}};
  };
  const std::int64_t min = CHUNK_SIZES.min;
  struct Case {
    const char* what;
    Json document;
  };
  const std::vector<Case> cases = {
      {"chunks without a data offset", with([](Json& row) { row.erase("data_offset"); })},
      {"a data offset without chunks", with([](Json& row) { row.erase("chunks"); })},
      {"no chunks", with([](Json& row) { row["chunks"] = Json::array(); })},
      {"chunks that are no list", with([](Json& row) { row["chunks"] = "b"; })},
      {"a chunk of two values", with([&](Json& row) {
         row["chunks"][0] = {min, min};
       })},
      {"a chunk that is an object", with([&](Json& row) {
         row["chunks"][0] = {{"length", min}};
       })},
      {"a chunk nested deeper", with([](Json& row) { row["chunks"][0][2] = Json::array({"b"}); })},
      {"lengths short of the size", with([](Json& row) {
         row["chunks"][2] = {9, 9, std::string(32, 'd')};
       })},
      {"a chunk below the minimum", with([&](Json& row) {
         row["chunks"][0] = {min - 1, min - 1, std::string(32, 'b')};
         row["chunks"][2] = {11, 11, std::string(32, 'd')};
       })},
      {"a chunk beyond the maximum", with([&](Json& row) {
         row["size"] = row["compressed_size"] = CHUNK_SIZES.max + 1;
         row["fetch_length"] = CHUNK_SIZES.max + 61;
         row["chunks"] = {{CHUNK_SIZES.max + 1, CHUNK_SIZES.max + 1, std::string(32, 'b')}};
       })},
      {"a stored chunk packed to another length", with([&](Json& row) {
         row["chunks"][0] = {min, min - 1, std::string(32, 'b')};
         row["chunks"][1] = {min, min + 1, std::string(32, 'c')};
       })},
      {"a digest of 64 digits", with([](Json& row) { row["chunks"][0][2] = std::string(64, 'b'); })},
      {"a digest of other letters", with([](Json& row) { row["chunks"][0][2] = std::string(32, 'B'); })},
      {"data before the local header's end", with([](Json& row) { row["data_offset"] = 120; })},
      {"data past the entry's record", with([](Json& row) { row["data_offset"] = 161; })},
      {"more chunks than the size holds", with([](Json& row) {
         Json chunks = Json::array();
         for (int i = 0; i < 5; ++i) chunks.push_back({1, 1, std::string(32, 'b')});
         row["chunks"] = chunks;
       })},
      {"a deflated chunk packed to nothing", with([&](Json& row) {
         row["method"] = ZIP_DEFLATED;
         row["chunks"][0] = {min, 0, std::string(32, 'b')};
         row["chunks"][1] = {min, 2 * min, std::string(32, 'c')};
       })},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(index_from_json(c.document.dump(), 1 << 20), Failure) << c.what;
  }
}

// A row's list of chunks is bounded by the row's size as it is read: a row that lists more chunks
// than its size holds at the chunker's smallest is refused at the first chunk too many, before the
// rest is read (here: text that is no JSON), so an index of a few rows cannot hold millions of
// chunks in memory. A size given after the chunks would come too late to bound them.
TEST(FileIndex, BoundsARowsChunksByItsSizeBeforeTheyAreRead) {
  const std::string row = index_to_text({chunked_row("big.pak")});
  const std::string head = row.substr(0, row.find("[[") + 1);  // up to the list of chunks
  std::string chunks;
  for (int i = 0; i < 4; ++i)
    chunks += "[" + std::to_string(CHUNK_SIZES.min) + "," + std::to_string(CHUNK_SIZES.min) + ",\"" +
              std::string(32, 'b') + "\"],";
  const auto refusal = [](const std::string& text) {
    try {
      index_from_json(text, 1 << 20);
    } catch (const Failure& failure) {
      return std::string(failure.what());
    }
    return std::string("read");
  };
  EXPECT_EQ(refusal(head + chunks + "no JSON"),
            "The build's file index is unusable: big.pak has more chunks than its size holds");
  Json sized_last = index_to_json({chunked_row("big.pak")});
  Json& last = sized_last["entries"][0];
  const Json size = last["size"];
  last.erase("size");
  last["size"] = size;
  EXPECT_EQ(refusal(sized_last.dump()), "The build's file index is unusable: big.pak lists its chunks before its size");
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
