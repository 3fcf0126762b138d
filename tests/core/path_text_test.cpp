#include "core/path_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing_support::TempDir;

// Names a player's folders may carry: accents, CJK, an emoji (outside the 16-bit range), blanks.
const std::vector<std::string> NAMES = {
    "plain", "J\xC3\xBCrgen", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0", "\xF0\x9F\x8E\xAE play", "Program Files (x86)",
};

TEST(PathText, NamesSurviveTheFileSystemAndComeBackAsTheSameText) {
  TempDir dir;
  for (const auto& name : NAMES) {
    SCOPED_TRACE(name);
    const auto folder = dir / path_from_utf8(name);
    std::filesystem::create_directory(folder);
    write_file_atomically(folder / path_from_utf8(name + ".json"), name);

    EXPECT_EQ(read_file_bytes(folder / path_from_utf8(name + ".json")), name);
    EXPECT_EQ(path_to_utf8(folder.filename()), name);
    // What the system lists comes back as the same text, not as a code-page rendering of it.
    const auto listed = std::filesystem::directory_iterator(folder)->path();
    EXPECT_EQ(path_to_utf8(listed.filename()), name + ".json");
  }
}

#ifdef _WIN32
TEST(PathText, WindowsPathsAreTheUtf16OfTheText) {
  EXPECT_EQ(path_from_utf8("C:\\Users\\J\xC3\xBCrgen").native(), L"C:\\Users\\J\u00fcrgen");
  EXPECT_EQ(path_from_utf8("\xF0\x9F\x8E\xAE").native(), L"\U0001F3AE");
  EXPECT_EQ(path_to_utf8(std::filesystem::path(L"C:\\\u30B2\u30FC\u30E0")), "C:\\\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0");
  // Bytes that are not UTF-8 never fail; they become the replacement character.
  EXPECT_EQ(path_from_utf8("a\xFF").native(), L"a\uFFFD");
}
#endif

}  // namespace
}  // namespace qv
