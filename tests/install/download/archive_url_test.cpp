#include "install/download/archive_url.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qv {
namespace {

TEST(ArchiveNames, UrlKeepsFoldersLocalCopyTakesTheLastComponent) {
  EXPECT_EQ(archive_url("http://h:8790///", "builds/v1/game.zip"), "http://h:8790/builds/v1/game.zip");
  const std::vector<std::pair<const char*, const char*>> names = {
      {"builds/v1/game.zip", "game.zip"},
      {"a\\b.zip", "b.zip"},
      {"game.zip", "game.zip"},
      {"builds/", "build.zip"},
      {"..", "build.zip"},
      {"x/.", "build.zip"},
      // No plain file name on some platform: a drive, a stream or a device would put the copy elsewhere.
      {"D:x.dll", "build.zip"},
      {"builds\\C:evil.zip", "build.zip"},
      {"game.zip:stream", "build.zip"},
      {"CON", "build.zip"},
      {"con.zip", "build.zip"},
      {"LPT1", "build.zip"},
      {"Com9.tar", "build.zip"},
      {"COM0.zip", "build.zip"},
      {"CONIN$", "build.zip"},
      {"con .zip", "build.zip"},
      {"nul", "build.zip"},
      {"game.zip.", "build.zip"},
      {"game.zip ", "build.zip"},
      {"a<b>.zip", "build.zip"},
      {"a|b?.zip", "build.zip"},
      {"tab\t.zip", "build.zip"},
      {"console.zip", "console.zip"},
      {"COM10.zip", "COM10.zip"},
      {"game v2.zip", "game v2.zip"},
      {".hidden.zip", ".hidden.zip"}};
  for (const auto& [filename, local] : names) EXPECT_EQ(local_archive_name(filename), local) << filename;
}

}  // namespace
}  // namespace qv
