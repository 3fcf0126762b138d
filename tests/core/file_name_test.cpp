#include "core/file_name.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

namespace qv {
namespace {

TEST(FileName, KnowsEveryNameWindowsKeepsForADevice) {
  const std::vector<std::pair<std::string_view, bool>> names = {
      {"CON", true},      {"con.txt", true},     {"Aux.tar.gz", true},    {"nul ", true},         {"prn .log", true},
      {"CONIN$", true},   {"conout$.txt", true}, {"COM0", true},          {"com9.dll", true},     {"LPT0", true},
      {"lpt1.txt", true}, {"COM\u00b9", true},   {"lpt\u00b3.pak", true}, {"console.txt", false}, {"COM10", false},
      {"com", false},     {"lptx", false},       {"COM\u2074", false},    {"nul_file", false},    {"a.con", false},
  };
  for (const auto& [name, device] : names) EXPECT_EQ(is_windows_device_name(name), device) << name;
}

TEST(FileName, APlainFileNameStaysOneFileInItsFolderEverywhere) {
  const std::vector<std::pair<std::string_view, bool>> names = {
      {"game.zip", true},
      {"game v2.zip", true},
      {".hidden", true},
      {"café.zip", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"D:x", false},
      {"a.zip:stream", false},
      {"a?.zip", false},
      {"trailing.", false},
      {"trailing ", false},
      {"tab\t", false},
      {"com0.zip", false},
      {std::string_view("a\0b", 3), false},
  };
  for (const auto& [name, plain] : names) EXPECT_EQ(is_plain_file_name(name), plain) << name;
}

}  // namespace
}  // namespace qv
