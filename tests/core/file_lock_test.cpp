#include "core/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(FileLock, KeepsASecondTakerOutUntilReleased) {
  TempDir dir;
  const fs::path path = dir / "one.lock";
  auto held = FileLock::try_take(path);
  ASSERT_TRUE(held);
  EXPECT_FALSE(FileLock::try_take(path));
  std::atomic<bool> taken = false;
  std::thread waiter([&] {
    const FileLock lock(path);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken);
  held.reset();
  waiter.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(FileLock::try_take(path));
}

#ifndef _WIN32
// A holder that removes the lock file before it releases it (as an install removes its download
// folder) must leave the next holder locking the file now at the path, not the removed one: else a
// third launcher makes a new file, locks it as well, and two hold the lock at once.
TEST(FileLock, AWaiterOnARemovedFileLocksTheFileNowAtThePath) {
  TempDir dir;
  const fs::path path = dir / "one.lock";
  auto first = FileLock::try_take(path);
  ASSERT_TRUE(first);
  std::atomic<bool> holding = false;
  std::atomic<bool> release_waiter = false;
  std::thread waiter([&] {
    const FileLock lock(path);  // opens the file that is about to be removed, and waits
    holding = true;
    while (!release_waiter) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the waiter has opened the file by then
  fs::remove(path);
  first.reset();
  for (int tries = 0; tries < 6000 && !holding; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(holding);
  EXPECT_FALSE(FileLock::try_take(path)) << "a second holder besides the waiter";
  release_waiter = true;
  waiter.join();
}
#endif

}  // namespace
}  // namespace qv
