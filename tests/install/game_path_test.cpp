#include "install/game_path.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Kind = LaidOutPath::Kind;

TEST(GamePath, AcceptsWhatTheFileSystemHoldsAndNothingElse) {
  struct Case {
    std::string path;
    bool accepted;
  };
  const std::string at_depth_limit = [] {
    std::string path;
    for (std::size_t level = 1; level < MAX_ENTRY_DEPTH; ++level) path += "d/";
    return path + "f";
  }();
  const std::vector<Case> cases = {
      {"Data/level one.pak", true},
      {"café/Данные/データ/🎮.txt", true},
      {std::string(MAX_COMPONENT_BYTES, 'n'), true},
      {at_depth_limit, true},
      {"", false},
      {"/etc/passwd", false},
      {"a//b", false},
      {"a/./b", false},
      {"a/../b", false},
      {"a/", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {std::string(MAX_COMPONENT_BYTES + 1, 'n'), false},
      {at_depth_limit + "/g", false},
#ifdef _WIN32
      {"data/12:30 notes.txt", false},
      {"a/b?.txt", false},
      {"a/trailing.", false},
      {"a/trailing ", false},
      {"Saved/CON", false},
      {"Saved/lpt1.txt", false},
      {"Saved/com\u00b2.log", false},
      {"Saved/console.txt", true},
#else
      {"data/12:30 notes.txt", true},
      {"a/b?.txt", true},
      {"Saved/CON", true},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(is_game_path(c.path), c.accepted) << c.path.substr(0, 80);
}

TEST(GamePath, LaysOutOnlySetsThatStayInsideGame) {
  struct Case {
    const char* what;
    std::vector<LaidOutPath> paths;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"files, folders and a link beside them",
       {{"Data", Kind::folder}, {"Data/a.pak", Kind::file}, {"current", Kind::link, "Data/a.pak"}},
       true},
      {"a link to Game itself", {{"d/top", Kind::link, ".."}}, true},
      {"a link to a link", {{"a", Kind::link, "b"}, {"b", Kind::link, "Data"}, {"Data", Kind::folder}}, true},
      {"a link out of Game", {{"d/l", Kind::link, "../../x"}}, false},
      {"a rooted link", {{"l", Kind::link, "/etc"}}, false},
      {"an empty link", {{"l", Kind::link, ""}}, false},
      {"a link through another link", {{"d/up", Kind::link, ".."}, {"esc", Kind::link, "d/up/.."}}, false},
      {"a chain of ten hops to the root",
       [] {
         std::vector<LaidOutPath> chain = {{"h0", Kind::link, "."}};
         for (int hop = 1; hop <= 10; ++hop) {
           chain.push_back({"h" + std::to_string(hop), Kind::link, "h" + std::to_string(hop - 1) + "/.."});
         }
         return chain;
       }(),
       false},
      {"a path below a link", {{"l", Kind::link, "d"}, {"l/a.txt", Kind::file}}, false},
      {"a path below a file", {{"readme.txt", Kind::file}, {"readme.txt/b.pak", Kind::file}}, false},
      {"a path given twice", {{"a.txt", Kind::file}, {"a.txt", Kind::folder}}, false},
#ifdef _WIN32
      {"a path given twice in two letter cases", {{"Data/A.pak", Kind::file}, {"data/a.pak", Kind::file}}, false},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(!layout_problem(c.paths).has_value(), c.accepted) << c.what;
}

}  // namespace
}  // namespace qv
