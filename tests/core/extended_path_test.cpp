#include "core/extended_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(ExtendedLengthPath, WindowsTakesAbsolutePathsPastMaxPathAndLeavesTheRest) {
  struct Case {
    fs::path given;
    fs::path made;
  };
#ifdef _WIN32
  const std::vector<Case> cases = {
      {L"C:\\Games\\Quarnvale\\Game", L"\\\\?\\C:\\Games\\Quarnvale\\Game"},
      {L"C:/Games/./Quarnvale/../Quarnvale/Game", L"\\\\?\\C:\\Games\\Quarnvale\\Game"},
      {L"\\\\server\\share\\Game", L"\\\\?\\UNC\\server\\share\\Game"},
      {L"\\\\?\\C:\\Game", L"\\\\?\\C:\\Game"},
      {L"\\\\.\\C:\\Game", L"\\\\.\\C:\\Game"},
      {L"Game\\data", L"Game\\data"},
      {L"\\Game", L"\\Game"},  // no drive: relative to the current one
  };
#else
  const std::vector<Case> cases = {{"/games/Game", "/games/Game"}, {"Game/data", "Game/data"}};
#endif
  for (const auto& [given, made] : cases) EXPECT_EQ(extended_length_path(given).native(), made.native());
}

// A message names the path as the player knows it, whatever form the file calls took.
TEST(ExtendedLengthPath, TheFormGoesAgainForMessages) {
#ifdef _WIN32
  const std::vector<fs::path> plain = {L"C:\\Games\\Quarnvale\\Game", L"\\\\server\\share\\Game", L"Game\\data"};
#else
  const std::vector<fs::path> plain = {"/games/Game", "Game/data"};
#endif
  for (const fs::path& path : plain) EXPECT_EQ(plain_path(extended_length_path(path)).native(), path.native());
}

}  // namespace
}  // namespace qv
