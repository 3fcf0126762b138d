#include "core/utc_time.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(UtcTime, ReadsBackWhatItWritesAndNothingElse) {
  using namespace std::chrono;
  const sys_seconds when = sys_days{year{2027} / January / 5} + hours{3} + minutes{15} + seconds{51};
  EXPECT_EQ(utc_stamp(when), "2027-01-05T03:15:51Z");
  EXPECT_EQ(parse_utc_stamp("2027-01-05T03:15:51Z"), when);
  EXPECT_EQ(parse_utc_stamp("2024-02-29T23:59:59Z"), sys_days{year{2024} / February / 29} + seconds{86399});
  for (const char* text : {"", "2027-01-05T03:15:51", "2027-01-05 03:15:51Z", "2027-01-05T03:15:51z",
                           "2027-01-05T03:15:51+00:00", "2027-1-05T03:15:51Z", "2027-02-30T00:00:00Z",
                           "2023-02-29T00:00:00Z", "2027-13-01T00:00:00Z", "2027-01-05T24:00:00Z",
                           "2027-01-05T03:60:00Z", "2027-01-05T03:15:60Z", "1969-12-31T23:59:59Z",
                           "+027-01-05T03:15:51Z", "2027-01-05T03:15:51Z "}) {
    EXPECT_EQ(parse_utc_stamp(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace qv
