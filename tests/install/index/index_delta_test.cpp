// The delta between two builds' indexes: made by the publisher, applied by the launcher to the index
// it kept, and refused whole when it is not what it claims.
#include "install/index/index_delta.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "install/digest.h"
#include "install/index/file_index.h"
#include "install/index/index_by_delta.h"
#include "support/failure_of.h"

namespace qv {
namespace {

using testing_support::failure_of;

// A build of `count` files end to end in the archive, each 100 bytes there but those `grown` by.
struct Build {
  std::vector<IndexEntry> files;

  explicit Build(int count) {
    for (int i = 0; i < count; ++i) {
      files.push_back({.path = "Data/file" + std::to_string(1000 + i) + ".txt",
                       .size = 10,
                       .sha256 = std::string(64, 'a'),
                       .fetch_length = 100});
    }
  }
  IndexEntry& file(int i) { return files[static_cast<std::size_t>(i)]; }
  std::string text() {
    std::int64_t at = 0;
    for (IndexEntry& entry : files) {
      entry.header_offset = at;
      at += entry.fetch_length;
    }
    return index_to_text(files);
  }
};

std::string applied(const std::string& old_text, const std::string& delta) {
  return apply_index_delta(old_text, sha256_text(old_text), delta);
}

std::size_t steps_in(const std::string& delta) { return decode_json_body(delta)["steps"].size(); }

TEST(IndexDelta, ItMakesTheNewIndexFromTheOldAndCarriesOnlyWhatChanged) {
  Build build(300);
  const std::string old_text = build.text();
  build.file(5).chunks = {{6, 6, std::string(32, 'd')}, {4, 4, std::string(32, 'e')}};  // cut into chunks
  build.file(5).data_offset = 500 + 40;
  build.file(10).sha256 = std::string(64, 'b');  // changed, and 40 bytes longer in the archive
  build.file(10).fetch_length = 140;
  build.files.erase(build.files.begin() + 100);  // removed
  build.file(200).path = "Data/renamed.txt";     // renamed
  build.files.insert(build.files.begin() + 250, {.path = "Data/file1250b.txt",
                                                 .size = 3,  // added
                                                 .sha256 = std::string(64, 'c'),
                                                 .fetch_length = 90});
  const std::string new_text = build.text();

  const std::string delta = make_index_delta(old_text, new_text);

  EXPECT_EQ(applied(old_text, delta), new_text);
  // Every row after the grown one moved, yet the delta holds only the five rows that changed and
  // a few runs of rows kept.
  EXPECT_LT(delta.size(), new_text.size() / 20);
  EXPECT_LE(steps_in(delta), 16u);
  const Json document = decode_json_body(delta);
  EXPECT_EQ(document["from"], sha256_text(old_text));
  EXPECT_EQ(document["to"], sha256_text(new_text));
}

TEST(IndexDelta, TheSameIndexAndAnEmptyOneAreDeltasToo) {
  Build build(5);
  const std::string text = build.text();
  const std::string empty = index_to_text({});
  EXPECT_EQ(applied(text, make_index_delta(text, text)), text);
  EXPECT_EQ(applied(text, make_index_delta(text, empty)), empty);
  EXPECT_EQ(applied(empty, make_index_delta(empty, text)), text);
}

// A delta that is not what it claims is refused whole, whatever step gives it away; the launcher
// then takes the index another way.
TEST(IndexDelta, ADeltaThatDoesNotJoinIsRefused) {
  Build build(20);
  const std::string old_text = build.text();
  const std::string from = sha256_text(old_text);
  const auto delta_of = [&](const std::string& steps, const std::string& delta_from) {
    return "{\"format\": 1, \"from\": \"" + delta_from + "\", \"steps\": [" + steps + "]}";
  };
  const struct {
    const char* what;
    std::string delta;
    std::string reason;
  } cases[] = {
      {"for another index", delta_of("[\"keep\",20,0]", std::string(64, 'f')), "it is for another index"},
      {"keeps past the old rows", delta_of("[\"keep\",21,0]", from),
       "a step reaches past the rows of the index it applies to"},
      {"drops past the old rows", delta_of("[\"keep\",19,0],[\"drop\",2]", from),
       "a step reaches past the rows of the index it applies to"},
      {"leaves old rows unread", delta_of("[\"keep\",19,0]", from),
       "its steps leave rows of the index it applies to unread"},
      {"keeps none", delta_of("[\"keep\",0,0],[\"keep\",20,0]", from),
       "a step reaches past the rows of the index it applies to"},
      {"moves a row before the archive", delta_of("[\"keep\",20,-1]", from), "a step moves a row out of the archive"},
      {"a step of another kind", delta_of("[\"copy\",20]", from),
       "a step is not [\"keep\", n, shift], [\"drop\", n] or [\"add\", row]"},
      {"adds no row", delta_of("[\"keep\",20,0],[\"add\",\"row\"]", from),
       "a step is not [\"keep\", n, shift], [\"drop\", n] or [\"add\", row]"},
      {"another format", "{\"format\": 2, \"from\": \"" + from + "\", \"steps\": []}", "its format is not 1"},
      {"no JSON", "{\"format\": 1,", ""},
      {"nested deeper than rows", delta_of("[\"add\",{\"path\":[[[[[[1]]]]]]}]", from),
       "it nests deeper than its rows"},
      {"too large", std::string(MAX_INDEX_DELTA_BYTES + 1, ' '), "it is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = failure_of([&] { applied(old_text, c.delta); });
    EXPECT_TRUE(message.starts_with("The host's index delta is unusable: " + c.reason)) << message;
  }
}

TEST(IndexDelta, TheManifestNamesADeltaByTheDigestOfTheIndexItAppliesTo) {
  const std::string from(64, 'a');
  const Json good = {
      {"from", from}, {"filename", "build.index.delta-a.json"}, {"sha256", std::string(64, 'b')}, {"size", 120}};
  const Json manifest = {{"index_deltas", {{{"from", std::string(64, 'c')}}, good}}};
  const auto found = delta_named_for(manifest, from);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->filename, "build.index.delta-a.json");
  EXPECT_EQ(found->size, 120);
  EXPECT_FALSE(delta_named_for(manifest, std::string(64, 'd')));
  EXPECT_FALSE(delta_named_for(Json::object(), from));
  EXPECT_FALSE(delta_named_for({{"index_deltas", "none"}}, from));
  for (const auto& [key, value] : std::vector<std::pair<std::string, Json>>{
           {"filename", "../delta.json"}, {"sha256", "abc"}, {"size", 0}, {"size", MAX_INDEX_DELTA_BYTES + 1}}) {
    SCOPED_TRACE(key);
    Json spoiled = good;
    spoiled[key] = value;
    EXPECT_EQ(failure_of([&] {
                delta_named_for({{"index_deltas", {spoiled}}}, from);
              }),
              "The host's manifest names an index delta that cannot be used.");
  }
}

// The rule between the ways counts bytes: the gzipped whole index against the delta, and against
// the parts still missing; without its size, half of the parts' bytes stands for it.
TEST(IndexWay, TheCheapestWayIsTaken) {
  EXPECT_FALSE(cheaper_than_delta(20'000, 1'800'000));
  EXPECT_FALSE(cheaper_than_delta(20'000, std::nullopt));
  EXPECT_TRUE(cheaper_than_delta(2'000'000, 1'800'000));
  EXPECT_TRUE(parts_are_cheaper(100'000, 5'000'000, 1'800'000));
  EXPECT_FALSE(parts_are_cheaper(2'700'000, 5'000'000, 1'800'000));
  EXPECT_TRUE(parts_are_cheaper(2'000'000, 5'000'000, std::nullopt));
  EXPECT_FALSE(parts_are_cheaper(2'700'000, 5'000'000, std::nullopt));
}

}  // namespace
}  // namespace qv
