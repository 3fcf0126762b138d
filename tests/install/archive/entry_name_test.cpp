#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "install/archive/central_directory.h"
#include "install/archive/cp437.h"
#include "support/raw_zip.h"

namespace qv {
namespace {

using testing_support::unicode_path_field;

TEST(EntryNameText, TheArchiveSaysWhatANameIs) {
  struct Case {
    const char* what;
    std::string stored;
    std::uint16_t flags;
    std::string extra;
    std::optional<std::string> text;
  };
  std::string stale_field = unicode_path_field("x\x82.txt", "field.txt");
  stale_field[5] ^= 1;  // a CRC-32 of other bytes: the name changed since the field was written
  const Case cases[] = {
      {"flagged UTF-8", "caf\xC3\xA9.txt", ZIP_UTF8_NAME_FLAG, "", "café.txt"},
      {"flagged, not UTF-8", "caf\xE9.txt", ZIP_UTF8_NAME_FLAG, "", std::nullopt},
      {"unflagged CP437",
       "b\x81"
       "cher\\\x8E.txt",
       0, "", "bücher\\Ä.txt"},
      {"unflagged bytes that are UTF-8 too", "na\xC3\xAFve", 0, "", "na├»ve"},
      {"ASCII", "Content/Paks/a.pak", 0, "", "Content/Paks/a.pak"},
      {"the Unicode path field", "x\x82.txt", 0, unicode_path_field("x\x82.txt", "ünicode.txt"), "ünicode.txt"},
      {"a stale Unicode path field", "x\x82.txt", 0, stale_field, "xé.txt"},
      {"the flag before the field", "caf\xC3\xA9.txt", ZIP_UTF8_NAME_FLAG,
       unicode_path_field("caf\xC3\xA9.txt", "other.txt"), "café.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(entry_name_text(c.stored, c.flags, c.extra), c.text) << c.what;
}

TEST(Cp437, EveryByteIsOneCharacter) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const std::string text = cp437_to_utf8(all);
  EXPECT_EQ(text.substr(0, 128), all.substr(0, 128));
  EXPECT_EQ(text.substr(128, 6), "Çüé");
  EXPECT_TRUE(text.ends_with("■\xC2\xA0"));  // 0xFE, and 0xFF the no-break space
}

}  // namespace
}  // namespace qv
