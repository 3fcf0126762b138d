/*
 * Checks that parse_content_range yields first, last and total, or nothing for a malformed value.
 */
#include "net/http_answer.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ContentRange, ReadsOnlyWholeNumbersInOrder) {
  const auto read = parse_content_range("bytes 100-999/1000");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->first, 100);
  EXPECT_EQ(read->last, 999);
  EXPECT_EQ(read->total, 1000);
  // A total given as * is reported as -1.
  EXPECT_EQ(parse_content_range("bytes 0-9/*")->total, -1);
  EXPECT_EQ(parse_content_range("bytes 0-9223372036854775806/9223372036854775807")->last, INT64_MAX - 1);
  // The last position must stay below the total, so 0-9 of 9 fails.
  for (const char* text : {"", "bytes */1000", "bytes 0-99999999999999999999/100", "bytes -1-5/10", "bytes 5-4/10",
                           "bytes 0-9/9", "bytes 0-x/10", "bytes 0-9/", "bytes 0 -9/10", "items 0-9/10"}) {
    EXPECT_FALSE(parse_content_range(text)) << text;
  }
}

}  // namespace
}  // namespace qv
