// The publisher's cut of an index into parts and the reader of the head that lists them.
#include "install/index/index_cut.h"
#include "install/index/index_locations.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "core/errors.h"
#include "install/digest.h"
#include "support/failure_of.h"

namespace qv {
namespace {

// `count` file rows end to end in the archive; the row `grown` 50 bytes longer than the others, which
// moves every row after it.
std::vector<IndexEntry> rows(int count, int skipped = -1, int grown = -1) {
  std::vector<IndexEntry> entries;
  std::int64_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (i == skipped) continue;
    const std::int64_t length = i == grown ? 150 : 100;
    entries.push_back({.path = "Data/file" + std::to_string(i) + ".txt",
                       .size = 10,
                       .sha256 = std::string(64, 'a'),
                       .header_offset = at,
                       .fetch_length = length});
    at += length;
  }
  return entries;
}

// The index put together again from the parts file, as an update does.
std::string joined(const IndexCut& cut) {
  std::string out;
  for (const IndexPart& part : cut.head.parts) {
    out += *rebase_locations(std::string_view(cut.parts_text).substr(part.offset, part.length), part.base);
  }
  return out;
}

std::set<std::string> digests(const IndexHead& head) {
  std::set<std::string> out;
  for (const IndexPart& part : head.parts) out.insert(part.sha256);
  return out;
}

TEST(IndexParts, PartsPutTogetherGiveTheIndexAndEachHoldsItsDigest) {
  const auto entries = rows(3000);
  const std::string text = index_to_text(entries);
  const IndexCut cut = cut_index_text(entries, text);
  EXPECT_EQ(joined(cut), text);
  EXPECT_EQ(cut.head.parts_size, static_cast<std::int64_t>(cut.parts_text.size()));
  EXPECT_GT(cut.head.parts.size(), 3000u / INDEX_PART_AVERAGE_ROWS / 3);
  for (const IndexPart& part : cut.head.parts) {
    Sha256 digest;
    digest.update(cut.parts_text.substr(part.offset, part.length));
    EXPECT_EQ(part.sha256, digest.hex_digest());
  }
  // The text a reader reads back is the head the publisher wrote, and the parts cut again from the
  // whole index are the parts file.
  IndexHead head = cut.head;
  head.parts_file = "game.index.parts";
  EXPECT_EQ(head_from_json(head_to_text(head), 1 << 30), head);
  EXPECT_EQ(parts_from_index(head, text), cut.parts_text);
  EXPECT_EQ(parts_from_index(head, text + " "), std::nullopt);
}

// A row taken out, or a file grown (which moves the archive locations of every row after it),
// changes its own part only: every other part keeps its bytes, so its digest.
TEST(IndexParts, ARowRemovedOrGrownChangesOnlyItsOwnPart) {
  const auto before = rows(3000);
  const auto old_digests = digests(cut_index_text(before, index_to_text(before)).head);
  for (const auto& after : {rows(3000, 1500), rows(3000, -1, 1500)}) {
    int changed = 0;
    for (const IndexPart& part : cut_index_text(after, index_to_text(after)).head.parts) {
      changed += old_digests.contains(part.sha256) ? 0 : 1;
    }
    EXPECT_EQ(changed, 1);
  }
}

TEST(IndexParts, NoPartHoldsMoreThanTheMostRows) {
  // Paths chosen so that none hashes to a cut: only the bound cuts.
  std::vector<IndexEntry> entries(INDEX_PART_MOST_ROWS * 2 + 5);
  const std::string text = index_to_text(entries);
  const IndexCut cut = cut_index_text(entries, text);
  EXPECT_EQ(joined(cut), text);
  EXPECT_GE(cut.head.parts.size(), 3u);
}

// Only the numbers of the location members move; a path that looks like one is left alone, and a
// number that is no plain whole number, or one that would leave 0 to 2^62, refuses the text.
TEST(IndexParts, RebasingMovesOnlyLocations) {
  EXPECT_EQ(rebase_locations(R"({"path":"a\"header_offset\":1","header_offset":10,"data_offset":40})", 5),
            R"({"path":"a\"header_offset\":1","header_offset":15,"data_offset":45})");
  EXPECT_EQ(rebase_locations(R"({"header_offset":10})", -10), R"({"header_offset":0})");
  for (const char* bad :
       {R"({"header_offset":-1})", R"({"header_offset":01})", R"({"header_offset":1.5})", R"({"header_offset":1e3})",
        R"({"header_offset":99999999999999999999})", R"({"header_offset":9999999999999999999})"}) {
    EXPECT_EQ(rebase_locations(bad, 0), std::nullopt) << bad;
  }
  EXPECT_EQ(rebase_locations(R"({"header_offset":10})", -11), std::nullopt);
  EXPECT_EQ(rebase_locations(R"({"header_offset":4611686018427387904})", 1), std::nullopt);
}

TEST(IndexParts, AHeadIsReadOnlyWhenEveryPartIsInBoundsAndInPlace) {
  const std::string d(64, 'b');
  const auto part = [&](std::int64_t offset, std::int64_t length, const std::string& sha = std::string(64, 'b'),
                        std::int64_t base = 0, std::int64_t lines = 1) {
    return "[" + std::to_string(offset) + "," + std::to_string(length) + ",\"" + sha + "\"," + std::to_string(base) +
           "," + std::to_string(lines) + "]";
  };
  const auto head = [](const std::string& parts, const std::string& file = R"("g.parts")", int size = 10) {
    return R"({"format": 1, "parts_file": )" + file + R"(, "parts_size": )" + std::to_string(size) + R"(, "parts": [)" +
           parts + "]}";
  };
  const struct {
    std::string text;
    std::string why;
  } cases[] = {
      {"not json", ""},
      {"[]", "it is no object"},
      {R"({"format": 2, "parts_file": "g.parts", "parts_size": 10, "parts": []})", "its format is not 1"},
      {head(part(0, 10), R"("../g.parts")"), "its parts file is no plain file name"},
      {head(part(0, 10), R"(".hidden")"), "its parts file is no plain file name"},
      {head(part(0, 10), "7"), "its parts file is no plain file name"},
      {head("", R"("g.parts")", -1), "its parts' size is out of range"},
      {head("", R"("g.parts")", 2000), "its parts' size is out of range"},
      {R"({"format": 1, "parts_file": "g.parts", "parts_size": 10})", "it lists no parts"},
      {head("[0, 10, \"" + d + "\", 0]"), "a part is not [offset, length, digest, base, lines]"},
      {head(part(1, 9)), "a part does not begin where the one before ends"},
      {head(part(0, 4) + "," + part(3, 7)), "a part does not begin where the one before ends"},
      {head(part(0, 0) + "," + part(0, 10)), "a part's length is out of range"},
      {head(part(0, 11)), "a part's length is out of range"},
      {head(part(0, 10, std::string(64, 'B'))), "a part's digest is not 64 hexadecimal digits"},
      {head(part(0, 10, std::string(63, 'b'))), "a part's digest is not 64 hexadecimal digits"},
      {head(part(0, 10, d, -1)), "a part's base is out of range"},
      {head(part(0, 10, d, 0, 11)), "a part's count of lines is out of range"},
      {head(part(0, 4)), "its parts do not cover the parts file"},
      {std::string(MAX_INDEX_HEAD_BYTES + 1, ' '), "it is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    const std::string message = testing_support::failure_of([&] { head_from_json(c.text, 1000); });
    EXPECT_TRUE(message.starts_with("The build's index head is unusable: ")) << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
  }
  EXPECT_EQ(head_from_json(head(part(0, 4) + "," + part(4, 6, d, 7, 2)), 1000).parts.size(), 2u);
}

}  // namespace
}  // namespace qv
