#include "install/record/recorded_tree.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "install/digest.h"
#include "support/symlinks.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

// Every regular file under the tree, in path order, its digest taken from what extraction knew or
// else read; links (to files or folders) and the launcher's own two records are no files of the
// build.
TEST(RecordTree, RecordsEveryRegularFileAndNoLink) {
  TempDir dir;
  if (!testing_support::symlinks_work(dir.path())) GTEST_SKIP() << "no symbolic links in this build";
  const fs::path tree = dir / "staged";
  write_file(tree / "z.txt", "last");
  write_file(tree / "data" / "b.bin", "bytes");
  write_file(tree / "Quarnvale.exe", "client");
  fs::permissions(tree / "Quarnvale.exe", fs::perms::owner_exec, fs::perm_options::add);
  write_file(tree / "installed_version.json", "{}");
  write_file(tree / "installed_files.json", "[]");
  write_file(tree / "data" / "installed_files.json", "a file of the build");
  write_file(dir / "outside" / "secret.txt", "someone else's");
  fs::create_symlink(dir / "outside" / "secret.txt", tree / "link.txt");
  fs::create_directory_symlink(dir / "outside", tree / "linked-folder");

  const std::map<std::string, std::string> known = {{"z.txt", "known digest"}, {"gone.txt", "unused"}};
  const std::vector<RecordedFile> files = record_tree(tree, known);

  std::vector<std::string> paths;
  for (const RecordedFile& file : files) paths.push_back(file.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Quarnvale.exe", "data/b.bin", "data/installed_files.json", "z.txt"}));
  EXPECT_EQ(files[3].sha256, "known digest");
  EXPECT_EQ(files[1].sha256, sha256_file(tree / "data" / "b.bin"));
  EXPECT_EQ(files[1].size, 5);
  EXPECT_EQ(files[1].mtime, modification_ticks(tree / "data" / "b.bin"));
#ifndef _WIN32
  EXPECT_EQ(files[0].executable, true);
  EXPECT_EQ(files[1].executable, false);
#endif
}

TEST(RecordTree, AMissingTreeFails) {
  TempDir dir;
  EXPECT_THROW(record_tree(dir / "missing", {}), Failure);
}

// A tree laid out from a build's list: the rows of files that stood in it are taken as they are,
// every other file is looked at once, and one that is not there fails.
TEST(RecordLaidOutTree, KeepsTheRowsOfWhatStoodAndLooksAtTheRest) {
  TempDir dir;
  const fs::path tree = dir / "staged";
  write_file(tree / "data" / "kept.bin", "kept");
  write_file(tree / "data" / "new.bin", "fetched");
  const RecordedFile kept_row{"data/kept.bin", 4, 12345, "kept digest", false};
  const std::map<std::string, std::string> known = {{"data/kept.bin", "kept digest"}, {"data/new.bin", "new digest"}};

  const std::vector<RecordedFile> files = record_laid_out_tree(tree, known, {{"data/kept.bin", kept_row}});

  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], kept_row);
  EXPECT_EQ(files[1].path, "data/new.bin");
  EXPECT_EQ(files[1].sha256, "new digest");
  EXPECT_EQ(files[1].size, 7);
  EXPECT_EQ(files[1].mtime, modification_ticks(tree / "data" / "new.bin"));
  EXPECT_THROW(record_laid_out_tree(tree, {{"data/missing.bin", "digest"}}, {}), Failure);
}

}  // namespace
}  // namespace qv
