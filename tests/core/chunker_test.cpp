// The content-defined chunker: cuts that follow the content, so an edit moves only the cuts near it.
#include "core/chunker.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <set>
#include <string>

namespace qv {
namespace {

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// The ends of the chunks, from the start of the bytes.
std::vector<std::int64_t> cuts_of(const std::string& bytes) {
  std::vector<std::int64_t> cuts;
  std::int64_t end = 0;
  for (const std::int64_t length : chunk_lengths(bytes)) cuts.push_back(end += length);
  return cuts;
}

TEST(Chunker, SizesStayWithinBoundsAndAverageNearTheAim) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"random", random_bytes(8 << 20, 1)},
      // Bytes that never satisfy the hash: every cut falls at the maximum.
      {"zeros", std::string(3 << 20, '\0')},
      {"a short repeated pattern",
       [] {
         std::string text;
         while (text.size() < (2 << 20)) text += "abcdefghij0123456789";
         return text;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lengths = chunk_lengths(c.bytes);
    ASSERT_FALSE(lengths.empty());
    EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), std::int64_t{0}),
              static_cast<std::int64_t>(c.bytes.size()));
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      EXPECT_LE(lengths[i], CHUNK_SIZES.max);
      if (i + 1 < lengths.size()) {
        EXPECT_GE(lengths[i], CHUNK_SIZES.min);
      }
    }
  }
  // Over varied content the chunks keep near the average aimed at.
  const auto random = chunk_lengths(cases[0].bytes);
  const std::int64_t mean = (8 << 20) / static_cast<std::int64_t>(random.size());
  EXPECT_GT(mean, CHUNK_SIZES.avg / 2);
  EXPECT_LT(mean, CHUNK_SIZES.avg * 2);
}

TEST(Chunker, SmallInputsAreOneChunkOrNone) {
  EXPECT_TRUE(chunk_lengths("").empty());
  EXPECT_EQ(chunk_lengths("x"), std::vector<std::int64_t>{1});
  const std::string below_minimum = random_bytes(CHUNK_SIZES.min, 2);
  EXPECT_EQ(chunk_lengths(below_minimum), std::vector<std::int64_t>{CHUNK_SIZES.min});
}

TEST(Chunker, TheSameBytesGiveTheSameCutsHoweverTheyAreFed) {
  const std::string bytes = random_bytes(3 << 20, 3);
  const auto whole = cuts_of(bytes);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{4093}, std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    Chunker chunker;
    std::vector<std::int64_t> cuts;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      chunker.feed(std::string_view(bytes).substr(at, piece), cuts);
    if (const auto last = chunker.finish()) cuts.push_back(*last);
    EXPECT_EQ(cuts, whole);
  }
}

// An edit changes the chunks around it; every chunk a little away from it is found again, only
// moved by the edit's change of length.
TEST(Chunker, AnEditChangesOnlyTheChunksNearIt) {
  const std::string original = random_bytes(6 << 20, 4);
  struct Case {
    const char* name;
    std::int64_t at;
    std::int64_t removed;
    std::string inserted;
  };
  const Case cases[] = {
      {"insertion near the start", 1000, 0, random_bytes(300 * 1024, 5)},
      {"insertion in the middle", 3 << 20, 0, "a few bytes"},
      {"removal", 2 << 20, 70000, ""},
      {"rewrite in place", 4 << 20, 100000, random_bytes(100000, 6)},
      {"growth at the end", 6 << 20, 0, random_bytes(1024, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string edited = original;
    edited.replace(static_cast<std::size_t>(c.at), static_cast<std::size_t>(c.removed), c.inserted);
    const std::int64_t shift = static_cast<std::int64_t>(c.inserted.size()) - c.removed;
    const auto before = cuts_of(original);
    const auto edited_cuts = cuts_of(edited);
    const std::set<std::int64_t> after(edited_cuts.begin(), edited_cuts.end());
    // A cut depends on at most the chunk it ends: past one maximum chunk from the edit, the cuts are
    // the same.
    std::size_t far = 0;
    std::size_t kept = 0;
    for (const std::int64_t cut : before) {
      if (cut < c.at) {
        ++far;
        kept += after.contains(cut);
      } else if (cut > c.at + c.removed + 2 * CHUNK_SIZES.max) {
        ++far;
        kept += after.contains(cut + shift);
      }
    }
    EXPECT_EQ(kept, far);
    // Only a few chunks are new.
    std::size_t fresh = 0;
    const std::set<std::int64_t> old_cuts(before.begin(), before.end());
    for (const std::int64_t cut : after) fresh += !old_cuts.contains(cut < c.at ? cut : cut - shift);
    EXPECT_LE(fresh, static_cast<std::size_t>(c.inserted.size() / CHUNK_SIZES.min + 4));
  }
}

}  // namespace
}  // namespace qv
