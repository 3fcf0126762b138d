#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/config.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Temporaries that a kill during a save left behind: ours by name and old enough that no save can
// still be writing them. Younger ones may belong to a save in progress (another launcher in the same
// folder), and names of other shapes belong to someone else.
class StaleTemporaries : public testing::Test {
 protected:
  TempDir dir;
  fs::path config = dir / "config.json";

  void leave(const std::string& name, bool old) {
    write_file(dir / name, "half a save");
    if (old) fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

  void leave_all() {
    leave("config.json.tmp-123", true);
    leave("config.json.tmp-987654321", true);
    leave("config.json.tmp-555", false);
    leave("config.json.tmp-12a", true);
    leave("config.json.tmp-", true);
    leave("other.json.tmp-77", true);
    leave("xconfig.json.tmp-77", true);
  }

  std::vector<std::string> left() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  const std::vector<std::string> expected = {"config.json",         "config.json.tmp-",  "config.json.tmp-12a",
                                             "config.json.tmp-555", "other.json.tmp-77", "xconfig.json.tmp-77"};
};

TEST_F(StaleTemporaries, RemovedOnTheNextSave) {
  leave_all();
  write_file_atomically(config, "{}");
  EXPECT_EQ(left(), expected);
  EXPECT_EQ(read_file(config), "{}");
}

TEST_F(StaleTemporaries, RemovedAtStart) {
  write_file(config, "{}");
  leave_all();
  load_config(config, nullptr, dir / "config.example.json");
  EXPECT_EQ(left(), expected);
  EXPECT_EQ(read_file(config), "{}");  // reading does not rewrite the file
}

}  // namespace
}  // namespace qv
