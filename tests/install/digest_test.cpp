#include "install/digest.h"

#include <gtest/gtest.h>

#include "core/cancel.h"
#include "core/errors.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

TEST(Sha256File, KnownDigestsWithAnyBlockSize) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(100000, 'a'), "6d1cf22d7cc09b085dfc25ee1a1f3ae0265804c607bc2074ad253bcc82fd81ee"},
  };
  TempDir dir;
  for (const auto& [content, digest] : cases) {
    write_file(dir / "f", content);
    EXPECT_EQ(sha256_file(dir / "f"), digest);
    EXPECT_EQ(sha256_file(dir / "f", 1), digest);
    EXPECT_EQ(sha256_file(dir / "f", 4096), digest);
  }
}

TEST(Sha256File, ACancelIsSeenWithinAFile) {
  TempDir dir;
  write_file(dir / "f", std::string(4096, 'a'));
  CancelFlag cancel{false};
  int blocks = 0;
  const auto feed = [&](std::string_view) {
    ++blocks;
    cancel = true;  // as the window's closing sets it while the file is being read
  };
  EXPECT_THROW(feed_file(dir / "f", feed, -1, 1024, &cancel), Cancelled);
  EXPECT_EQ(blocks, 1);
  EXPECT_THROW(sha256_file(dir / "f", 1024, &cancel), Cancelled);
}

TEST(Sha256File, MissingFileFailsWithTheSystemMessage) {
  TempDir dir;
  try {
    sha256_file(dir / "absent.zip");
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "Cannot read " + (dir / "absent.zip").string() + ": No such file or directory");
  }
}

TEST(Sha256File, AFolderFailsWithTheErrorOfTheRead) {
  TempDir dir;
  fs::create_directory(dir / "build.zip");
  try {
    sha256_file(dir / "build.zip");
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), "Cannot read " + (dir / "build.zip").string() + ": Is a directory");
  }
}

}  // namespace
}  // namespace qv
