#include "install/archive/lone_top_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

using enum TopEntry::Kind;

TEST(LoneTopFolder, UnwrapsOneFolderWithOnlyFinderLitterBesideIt) {
  struct Case {
    const char* why;
    std::vector<TopEntry> top;
    std::optional<std::string> lone;
  };
  const std::vector<Case> cases = {
      {"one folder", {{"build", folder}}, "build"},
      {"one folder listed with each of its entries", {{"build", folder}, {"build", folder}}, "build"},
      {"a .DS_Store file beside it is litter", {{".DS_Store", file}, {"build", folder}}, "build"},
      {"a .DS_Store folder is content", {{"build", folder}, {".DS_Store", folder}}, std::nullopt},
      // The folder and a file of the same name in one archive: the file is no folder.
      {"a .DS_Store folder listed beside a .DS_Store file",
       {{"build", folder}, {".DS_Store", file}, {".DS_Store", folder}},
       std::nullopt},
      {"a .DS_Store link is content", {{"build", folder}, {".DS_Store", other}}, std::nullopt},
      {"only .DS_Store, a folder", {{".DS_Store", folder}}, ".DS_Store"},
      {"only litter", {{".DS_Store", file}}, std::nullopt},
      {"nothing", {}, std::nullopt},
      {"two folders", {{"a", folder}, {"b", folder}}, std::nullopt},
      {"a folder and a file", {{"build", folder}, {"readme.txt", file}}, std::nullopt},
      {"one file", {{"Quarnvale.exe", file}}, std::nullopt},
      {"one link to a folder", {{"build", other}}, std::nullopt},
      {"a folder and a file of the same name", {{"build", folder}, {"build", file}}, std::nullopt},
      {"a name that differs from litter by case", {{"build", folder}, {".ds_store", file}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(lone_top_folder(c.top), c.lone) << c.why;
}

}  // namespace
}  // namespace qv
