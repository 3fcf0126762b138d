#include "core/folder_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "support/symlinks.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

std::string kind_of(const fs::file_status& status) {
  return fs::is_symlink(status) ? "link" : fs::is_directory(status) ? "folder" : "file";
}

// Every entry once, by its path inside the tree, a folder before what it holds, a link as a link:
// the folder a link names is not walked.
TEST(FolderWalk, MeetsEveryEntryOnceAFolderBeforeWhatItHolds) {
  TempDir dir;
  write_file(dir / "tree" / "a" / "b" / "file.txt", "x");
  fs::create_directories(dir / "tree" / "empty");
  write_file(dir / "outside" / "not walked.txt", "x");
  const bool links = testing_support::symlinks_work(dir.path());
  if (links) fs::create_directory_symlink(dir / "outside", dir / "tree" / "a" / "out");

  std::map<std::string, std::string> met;
  std::vector<std::string> order;
  walk_folder(dir / "tree", [&](const WalkedEntry& entry) {
    const std::string relative = entry.relative.generic_string();
    EXPECT_EQ(entry.path, dir / "tree" / entry.relative);
    EXPECT_TRUE(met.emplace(relative, kind_of(entry.status)).second) << relative;
    order.push_back(relative);
  });
  std::map<std::string, std::string> expected = {
      {"a", "folder"}, {"a/b", "folder"}, {"a/b/file.txt", "file"}, {"empty", "folder"}};
  if (links) expected["a/out"] = "link";
  EXPECT_EQ(met, expected);
  const auto at = [&](const std::string& name) { return std::find(order.begin(), order.end(), name); };
  EXPECT_LT(at("a"), at("a/b"));
  EXPECT_LT(at("a/b"), at("a/b/file.txt"));
}

TEST(FolderWalk, AMissingTreeCannotBeRead) {
  TempDir dir;
  try {
    walk_folder(dir / "missing", [](const WalkedEntry&) {});
    ADD_FAILURE() << "walked";
  } catch (const FolderUnreadable& failure) {
    EXPECT_EQ(failure.folder(), dir / "missing");
  }
}

#ifndef _WIN32
// The walk stops at a folder it cannot list and names it, whatever else is left to walk: a caller
// never takes part of a tree for the whole.
TEST(FolderWalk, AFolderThatCannotBeListedStopsTheWalk) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  TempDir dir;
  for (const char* slot : {"Slot1", "Slot2", "Slot3", "Slot4", "Slot5"}) write_file(dir / "tree" / slot / "p.dat", "x");
  fs::permissions(dir / "tree" / "Slot3", fs::perms::none);
  try {
    walk_folder(dir / "tree", [](const WalkedEntry&) {});
    ADD_FAILURE() << "walked";
  } catch (const FolderUnreadable& failure) {
    EXPECT_EQ(failure.folder(), dir / "tree" / "Slot3");
    EXPECT_EQ(failure.error(), std::errc::permission_denied);
    EXPECT_EQ(std::string(failure.what()),
              "Cannot read the folder " + (dir / "tree" / "Slot3").string() + ": " + failure.error().message());
  }
  fs::permissions(dir / "tree" / "Slot3", fs::perms::owner_all);
}
#endif

}  // namespace
}  // namespace qv
