#include "core/text.h"

#include <gtest/gtest.h>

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
      {"a carriage return that would overwrite the line", "ok\rfake", LineBreaks::keep, "ok" + replaced + "fake"},
      {"a C1 control and delete",
       "a\xC2\x9B"
       "2Jb\x7F",
       LineBreaks::keep, "a" + replaced + "2Jb" + replaced},
      {"bytes that are not UTF-8", "a\xFF", LineBreaks::keep, "a" + replaced},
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
}

}  // namespace
}  // namespace qv
