#include "install/verify_install.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "install/digest.h"
#include "install/install.h"
#include "support/failure_of.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

TEST(VerifyInstall, AGameWithoutItsRecordCannotBeChecked) {
  TempDir dir;
  write_file(dir / "Game" / "Quarnvale.exe", "client");
  EXPECT_EQ(testing_support::failure_of([&] { verify_install(dir / "Game"); }),
            "There is no record of the installed game files to check them against.\nUse Download / Update to "
            "install the game again.");
}

TEST(VerifyInstall, FindsDamageButNotTheLaunchersOwnFiles) {
  TempDir dir;
  testing_support::write_zip(
      dir / "build.zip",
      {{"Quarnvale/Quarnvale.exe", "client"}, {"Quarnvale/data/a.txt", "a"}, {"Quarnvale/data/b.txt", "b"}});
  const Json manifest = {{"filename", "build.zip"}, {"version", "1"}, {"sha256", sha256_file(dir / "build.zip")}};
  install_client_from_zip(dir / "build.zip", dir / "Game", manifest, {}, {});
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  const auto progress = [&](std::int64_t done, std::int64_t total) { reports.emplace_back(done, total); };

  EXPECT_EQ(verify_summary(verify_install(dir / "Game", progress)), "All 3 game files are intact.");
  EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{8}, std::int64_t{8}));

  write_file(dir / "Game" / "data" / "a.txt", "A");  // same size, other content
  fs::remove(dir / "Game" / "data" / "b.txt");
  write_file(dir / "Game" / "Saved" / "log.txt", "played");
  write_file(dir / "Game" / "kx_session.json", "{}");
  const VerifyResult result = verify_install(dir / "Game");
  EXPECT_EQ(result.problems, (std::vector<FileProblem>{{FileProblem::Kind::unexpected, "Saved/log.txt"},
                                                       {FileProblem::Kind::changed, "data/a.txt"},
                                                       {FileProblem::Kind::missing, "data/b.txt"}}));
  EXPECT_EQ(verify_summary(result), "3 game files checked: 1 missing, 1 changed, 1 unexpected.");
}

}  // namespace
}  // namespace qv
