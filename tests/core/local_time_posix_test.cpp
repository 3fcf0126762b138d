#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/local_time.h"

namespace qv {
namespace {

std::optional<std::string> time_zone_variable() {
  const char* value = std::getenv("TZ");
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_time_zone_variable(const std::optional<std::string>& value) {
  if (value)
    setenv("TZ", value->c_str(), 1);
  else
    unsetenv("TZ");
}

// The seconds a calendar time in the process's zone stands for, as the archive reader turns an
// entry's time into them (mktime looks at the zone again on every call).
std::time_t seconds_of(int year, int month, int day, int hour) {
  std::tm calendar{};
  calendar.tm_year = year - 1900;
  calendar.tm_mon = month - 1;
  calendar.tm_mday = day;
  calendar.tm_hour = hour;
  calendar.tm_isdst = -1;
  return std::mktime(&calendar);
}

TEST(LocalTime, ReadingTheZoneOnceKeepsTheSystemsZoneAndAZoneAlreadyChosen) {
  const auto before = time_zone_variable();
  unsetenv("TZ");
  const std::time_t system_winter = seconds_of(2027, 1, 5, 12);
  const std::time_t system_summer = seconds_of(2027, 7, 5, 12);
  read_time_zone_once();
  EXPECT_TRUE(time_zone_variable().has_value());
  EXPECT_EQ(seconds_of(2027, 1, 5, 12), system_winter);
  EXPECT_EQ(seconds_of(2027, 7, 5, 12), system_summer);

  set_time_zone_variable("XYZ-5");
  read_time_zone_once();
  EXPECT_EQ(time_zone_variable(), "XYZ-5");
  EXPECT_EQ(seconds_of(2027, 1, 5, 12), 1799150400 - 5 * 3600);  // 12:00 UTC+5 on 2027-01-05

  set_time_zone_variable(before);
}

}  // namespace
}  // namespace qv
