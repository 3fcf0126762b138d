#include "launch/launch_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/json_text.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;

TEST(UtcStamp, FormsEveryFieldButTheYearInTwoDigits) {
  using namespace std::chrono;
  const auto when = sys_days{year{2024} / 3 / 5} + hours{7} + minutes{8} + seconds{9} + milliseconds{999};
  EXPECT_EQ(utc_stamp(when), "2024-03-05T07:08:09Z");
}

TEST(AppendLaunchLog, EachCallAppendsOneStampedBlock) {
  TempDir dir;
  const fs::path log = append_launch_log({"mode=join", "pid=12"}, dir.path());
  EXPECT_EQ(log, dir / "launcher_launch.log");
  EXPECT_EQ(append_launch_log({"spawn_error=x"}, dir.path()), log);
  const std::regex blocks(
      with_platform_newlines("--- \\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z ---\nmode=join\npid=12\n\n"
                             "--- \\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z ---\nspawn_error=x\n\n"));
  EXPECT_TRUE(std::regex_match(read_file(log), blocks)) << read_file(log);
}

// A user name the server sent goes into the switches as it came; in the log it cannot forge a line.
TEST(AppendLaunchLog, AValueForgesNoLineOfItsOwn) {
  TempDir dir;
  const fs::path log = append_launch_log(
      {"args=game --kx-user=p1\x1b[2K\r\n--- 2020-01-01T00:00:00Z ---\r\nreturncode=0", "pid=7"}, dir.path());
  const std::regex block(
      with_platform_newlines("--- \\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z ---\n"
                             "args=game --kx-user=p1\uFFFD\\[2K --- 2020-01-01T00:00:00Z --- returncode=0\npid=7\n\n"));
  EXPECT_TRUE(std::regex_match(read_file(log), block)) << read_file(log);
}

TEST(AppendLaunchLog, FailureToWriteIsIgnoredAndThePathStillReturned) {
  TempDir dir;
  fs::create_directories(dir / "launcher_launch.log");  // a folder where the file should be
  EXPECT_EQ(append_launch_log({"x"}, dir.path()), dir / "launcher_launch.log");
  EXPECT_EQ(append_launch_log({"x"}, dir / "missing"), dir / "missing" / "launcher_launch.log");
}

}  // namespace
}  // namespace qv
