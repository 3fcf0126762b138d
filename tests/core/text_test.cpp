#include "core/text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qv {
namespace {

TEST(DisplayableText, NoControlCharacterReachesTheScreen) {
  struct Case {
    const char* what;
    std::string text;
    LineBreaks line_breaks;
    std::string shown;
  };
  const std::string replaced = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"plain text", "Ready to play — version 1.2", LineBreaks::replace, "Ready to play — version 1.2"},
      {"a terminal title sequence", "1.0\x1B]0;pwned\x07", LineBreaks::replace,
       "1.0" + replaced + "]0;pwned" + replaced},
      {"a faked line", "1.0\nInstalled.", LineBreaks::replace, "1.0" + replaced + "Installed."},
      {"a line break kept", "Checksum mismatch.\nTry again.", LineBreaks::keep, "Checksum mismatch.\nTry again."},
      // A carriage return would overwrite the line on a terminal; it ends the line instead.
      {"a carriage return that would overwrite the line", "ok\rfake", LineBreaks::keep, "ok\nfake"},
      {"CR LF line ends", "HTTP 502\r\n\r\nBad Gateway\r\n", LineBreaks::keep, "HTTP 502\n\nBad Gateway\n"},
      {"CR LF replaced as one break", "a\r\nb", LineBreaks::replace, "a" + replaced + "b"},
      {"a C1 control and delete",
       "a\xC2\x9B"
       "2Jb\x7F",
       LineBreaks::keep, "a" + replaced + "2Jb" + replaced},
      {"bytes that are not UTF-8", "a\xFF", LineBreaks::keep, "a" + replaced},
      // A one-line text (a status, a user name): its lines run on, each break one blank.
      {"lines folded into one", "ok\r\n\r\nInstalled.\rDone\n", LineBreaks::fold, "ok Installed. Done"},
      {"a break beside a blank adds none", "ok \n fake\n", LineBreaks::fold, "ok  fake"},
      {"a folded line keeps no escape", "\n\x1B[2Jp1\r\n\xFF", LineBreaks::fold, replaced + "[2Jp1 " + replaced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(displayable_text(c.text, c.line_breaks), c.shown);
  }
}

TEST(DisplayableText, LongTextsAreCutByCharacters) {
  EXPECT_EQ(displayable_text(std::string(4u << 20, 'x')), std::string(4000, 'x') + "…");
  EXPECT_EQ(displayable_text("ééé", LineBreaks::keep, 2), "éé…");
  EXPECT_EQ(displayable_text("éé", LineBreaks::keep, 2), "éé");
  EXPECT_EQ(displayable_text("ab\n\n\ncd", LineBreaks::fold, 4), "ab c…");
  EXPECT_EQ(displayable_text("ab\ncd", LineBreaks::fold, 2), "ab…");
}

TEST(DisplayableText, LongTextsAreCutByLines) {
  std::string many;
  for (int i = 0; i < 300000; ++i) many += "line\n";
  const std::string shown = displayable_text(many, LineBreaks::keep);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 23);
  EXPECT_TRUE(shown.ends_with("line…"));
  EXPECT_EQ(displayable_text("a\r\nb\nc", LineBreaks::keep, 4000, 2), "a\nb…");
  EXPECT_EQ(displayable_text("a\nb", LineBreaks::keep, 4000, 2), "a\nb");
}

TEST(QuotedName, PlainNamesStayAndOthersShowEveryByte) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"a plain name", "data/level.pak", "data/level.pak"},
      {"Latin, Cyrillic, CJK and emoji", "data/café Жук 漢字 😀.pak", "data/café Жук 漢字 😀.pak"},
      {"escape and BEL", "data/\x1B]0;PWNED\x07\x1B[2Jlevel.pak", R"("data/\x1B]0;PWNED\x07\x1B[2Jlevel.pak")"},
      {"line breaks that fake a line", "a\nchanged: fake.pak\r", R"("a\nchanged: fake.pak\r")"},
      {"a C1 control",
       "a\xC2\x9B"
       "2J",
       R"("a\u009B2J")"},
      {"bytes that are not UTF-8", "caf\xE9.txt", R"("caf\xE9.txt")"},
      {"quotes and backslashes in a quoted name", "\"a\\b\"", R"("\"a\\b\"")"},
      {"a backslash alone stays", "a\\b", "a\\b"},
      {"white space at the ends", " a.txt", R"(" a.txt")"},
      {"no name at all", "", R"("")"},
      {"a very long name", std::string(5000, 'x'), std::string(300, 'x') + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(quoted_name(c.name), c.shown);
  }
}

}  // namespace
}  // namespace qv
