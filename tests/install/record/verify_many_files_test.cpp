#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "install/record/install_record.h"
#include "install/record/recorded_tree.h"
#include "install/record/verify_install.h"
#include "support/temp_dir.h"

// Apart from verify_install_test.cpp, which also runs under Wine: making a hundred thousand files
// there takes some eight minutes.

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// A record of a hundred thousand files is read back and checked like any other.
TEST(VerifyInstall, ChecksABuildOfAHundredThousandFiles) {
  TempDir dir;
  const fs::path game = dir / "Game";
  constexpr int FILES = 100001;
  const std::string empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  std::map<std::string, std::string> digests;
  for (int i = 0; i < FILES; ++i) {
    const std::string folder = "Content/" + std::to_string(i / 1000);
    if (i % 1000 == 0) fs::create_directories(game / folder);
    const std::string path = folder + "/file " + std::to_string(i) + ".uasset";
    std::ofstream{game / path};
    digests.emplace(path, empty_digest);
  }
  write_install_record(game, record_tree(game, digests));

  const VerifyResult result = verify_install(game);
  EXPECT_EQ(result.checked, FILES);
  EXPECT_TRUE(result.whole());
}

}  // namespace
}  // namespace qv
