// The publisher's cut of an index into parts and the reader of the head that lists them.
#include "install/index/index_parts.h"

#include <gtest/gtest.h>

#include <set>

#include "core/errors.h"
#include "install/digest.h"
#include "support/failure_of.h"

namespace qv {
namespace {

std::vector<IndexEntry> rows(int count, int skipped = -1) {
  std::vector<IndexEntry> entries;
  for (int i = 0; i < count; ++i) {
    if (i == skipped) continue;
    entries.push_back({.path = "Data/file" + std::to_string(i) + ".txt",
                       .size = 10,
                       .sha256 = std::string(64, 'a'),
                       .header_offset = i * 100,
                       .fetch_length = 100});
  }
  return entries;
}

std::string joined(const IndexHead& head, const std::string& text) {
  std::string out;
  for (const IndexPart& part : head.parts) out += text.substr(part.offset, part.length);
  return out;
}

TEST(IndexParts, PartsCoverTheTextEndToEndAndEachHoldsItsDigest) {
  const auto entries = rows(3000);
  const std::string text = index_to_text(entries);
  const IndexHead head = cut_index_text(entries, text);
  EXPECT_EQ(joined(head, text), text);
  EXPECT_GT(head.parts.size(), 3000u / INDEX_PART_AVERAGE_ROWS / 3);
  for (const IndexPart& part : head.parts) {
    Sha256 digest;
    digest.update(text.substr(part.offset, part.length));
    EXPECT_EQ(part.sha256, digest.hex_digest());
  }
  // The text a reader reads back is the head the publisher wrote.
  EXPECT_EQ(head_from_json(head_to_text(head), 1 << 30), head);
}

// A row taken out changes its own part only: every other part keeps its bytes, so its digest.
TEST(IndexParts, ARowRemovedChangesOnlyItsOwnPart) {
  const auto before = rows(3000);
  const auto after = rows(3000, 1500);
  const IndexHead old_head = cut_index_text(before, index_to_text(before));
  const IndexHead new_head = cut_index_text(after, index_to_text(after));
  std::set<std::string> old_digests;
  for (const IndexPart& part : old_head.parts) old_digests.insert(part.sha256);
  int changed = 0;
  for (const IndexPart& part : new_head.parts) changed += old_digests.contains(part.sha256) ? 0 : 1;
  EXPECT_EQ(changed, 1);
}

TEST(IndexParts, NoPartHoldsMoreThanTheMostRows) {
  // Paths chosen so that none hashes to a cut: only the bound cuts.
  std::vector<IndexEntry> entries(INDEX_PART_MOST_ROWS * 2 + 5);
  const std::string text = index_to_text(entries);
  const IndexHead head = cut_index_text(entries, text);
  EXPECT_EQ(joined(head, text), text);
  EXPECT_GE(head.parts.size(), 3u);
}

TEST(IndexParts, AHeadIsReadOnlyWhenEveryPartIsInBoundsAndInPlace) {
  const std::string digest(64, 'b');
  const auto part = [&](std::int64_t offset, std::int64_t length, const std::string& sha = std::string(64, 'b')) {
    return "[" + std::to_string(offset) + "," + std::to_string(length) + ",\"" + sha + "\"]";
  };
  const struct {
    std::string text;
    std::string why;
  } cases[] = {
      {"not json", ""},
      {"[]", "it is no object"},
      {R"({"format": 2, "index_size": 10, "parts": []})", "its format is not 1"},
      {R"({"format": 1, "index_size": -1, "parts": []})", "its index size is out of range"},
      {R"({"format": 1, "index_size": 2000, "parts": []})", "its index size is out of range"},
      {R"({"format": 1, "index_size": 10})", "it lists no parts"},
      {R"({"format": 1, "index_size": 10, "parts": [[0, 10]]})", "a part is not [offset, length, digest]"},
      {R"({"format": 1, "index_size": 10, "parts": [)" + part(1, 9) + "]}",
       "a part does not begin where the one before ends"},
      {R"({"format": 1, "index_size": 10, "parts": [)" + part(0, 4) + "," + part(3, 6) + "]}",
       "a part does not begin where the one before ends"},
      {R"({"format": 1, "index_size": 10, "parts": [)" + part(0, 0) + "," + part(0, 10) + "]}",
       "a part's length is out of range"},
      {R"({"format": 1, "index_size": 10, "parts": [)" + part(0, 11) + "]}", "a part's length is out of range"},
      {R"({"format": 1, "index_size": 10, "parts": [)" + part(0, 10, std::string(64, 'B')) + "]}",
       "a part's digest is not 64 hexadecimal digits"},
      {R"({"format": 1, "index_size": 10, "parts": [)" + part(0, 10, std::string(63, 'b')) + "]}",
       "a part's digest is not 64 hexadecimal digits"},
      {R"({"format": 1, "index_size": 10, "parts": [)" + part(0, 4) + "]}", "its parts do not cover the index"},
      {std::string(MAX_INDEX_HEAD_BYTES + 1, ' '), "it is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    const std::string message = testing_support::failure_of([&] { head_from_json(c.text, 1000); });
    EXPECT_TRUE(message.starts_with("The build's index head is unusable: ")) << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
  }
  EXPECT_EQ(head_from_json(R"({"format": 1, "index_size": 10, "parts": [)" + part(0, 4) + "," + part(4, 6) + "]}", 1000)
                .parts.size(),
            2u);
}

}  // namespace
}  // namespace qv
