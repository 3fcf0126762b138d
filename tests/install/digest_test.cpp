#include "install/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/cancel.h"
#include "core/errors.h"
#include "install/digest_text.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

// 1 MiB and 3 bytes, so a file of it crosses the file digest's 1 MiB block.
std::string past_one_block() {
  std::string bytes((1 << 20) + 3, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
  return bytes;
}

const std::vector<std::pair<std::string, std::string>>& known_digests() {
  static const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(100000, 'a'), "6d1cf22d7cc09b085dfc25ee1a1f3ae0265804c607bc2074ad253bcc82fd81ee"},
      {past_one_block(), "12a6f3a7219969a91b06e69c77703b499facddc829abbd61c268e38152a6b6f8"},
  };
  return cases;
}

TEST(Sha256, KnownDigestsFedInPiecesOfAnySize) {
  for (const auto& [content, digest] : known_digests()) {
    for (const std::size_t piece : {std::size_t{1} << 30, std::size_t{65536}, std::size_t{7}}) {
      Sha256 sha;
      for (std::size_t at = 0; at < content.size(); at += piece)
        sha.update(std::string_view(content).substr(at, piece));
      EXPECT_EQ(sha.hex_digest(), digest) << content.size() << " bytes in pieces of " << piece;
    }
  }
}

// A digest read part-way (as a download's check point) leaves the running one as it was; reset
// starts it over.
TEST(Sha256, ReadingTheDigestLetsFeedingGoOnAndResetStartsOver) {
  Sha256 sha;
  sha.update("a");
  EXPECT_EQ(sha.hex_digest(), "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");
  sha.update("bc");
  EXPECT_EQ(sha.hex_digest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha.hex_digest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  sha.reset();
  EXPECT_EQ(sha.hex_digest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  sha.update("ab");
  EXPECT_EQ(sha.hex_digest(), "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603");
}

TEST(DigestText, StatedDigestsCompareWithoutBlanksOrLetterCase) {
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  EXPECT_EQ(comparable_digest("  " + upper + "\n"), digest);
  EXPECT_EQ(stated_digest(Json{{"sha256", " " + digest}}), digest);
  EXPECT_EQ(stated_digest(Json{{"index_sha256", "AB"}}, "index_sha256"), "ab");
  EXPECT_EQ(stated_digest(Json{{"version", "1"}}), "");
  EXPECT_EQ(stated_digest(Json::array()), "");
  EXPECT_TRUE(is_digest(digest));
  EXPECT_TRUE(is_digest(digest.substr(0, 32), 32));
  EXPECT_FALSE(is_digest(digest.substr(0, 32)));
  EXPECT_FALSE(is_digest(upper));
  EXPECT_FALSE(is_digest(" " + digest.substr(1)));
}

TEST(Sha256File, KnownDigestsWithAnyBlockSize) {
  TempDir dir;
  for (const auto& [content, digest] : known_digests()) {
    write_file(dir / "f", content);
    EXPECT_EQ(sha256_file(dir / "f"), digest);
    EXPECT_EQ(sha256_file(dir / "f", 1), digest);
    EXPECT_EQ(sha256_file(dir / "f", 4096), digest);
  }
}

TEST(Sha256File, ACancelIsSeenWithinAFile) {
  TempDir dir;
  write_file(dir / "f", std::string(4096, 'a'));
  CancelFlag cancel{false};
  int blocks = 0;
  const auto feed = [&](std::string_view) {
    ++blocks;
    cancel = true;  // as the window's closing sets it while the file is being read
  };
  EXPECT_THROW(feed_file(dir / "f", feed, -1, 1024, &cancel), Cancelled);
  EXPECT_EQ(blocks, 1);
  EXPECT_THROW(sha256_file(dir / "f", 1024, &cancel), Cancelled);
}

TEST(Sha256File, MissingFileFailsWithTheSystemMessage) {
  TempDir dir;
  try {
    sha256_file(dir / "absent.zip");
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "Cannot read " + (dir / "absent.zip").string() + ": No such file or directory");
  }
}

// A POSIX system opens a folder and fails its read; Windows refuses to open it as a file.
TEST(Sha256File, AFolderFailsWithTheErrorOfTheRead) {
  TempDir dir;
  fs::create_directory(dir / "build.zip");
#ifdef _WIN32
  const std::string error = "Permission denied";
#else
  const std::string error = "Is a directory";
#endif
  try {
    sha256_file(dir / "build.zip");
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), "Cannot read " + (dir / "build.zip").string() + ": " + error);
  }
}

}  // namespace
}  // namespace qv
