#include "install/download/background_digest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

std::string digest_of(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex_digest();
}

// Bytes that differ from block to block, so a block hashed twice, skipped or out of order shows.
std::string bytes_of(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  return bytes;
}

// Blocks fed faster than the hashing thread takes them (the caller then waits for room), in sizes
// that do and do not fill a download block, by view and by taking the block.
TEST(BackgroundSha256, GivesTheDigestOfEverythingFedInOrder) {
  const std::string bytes = bytes_of(3'000'000);
  for (const std::size_t piece : {std::size_t{1} << 18, std::size_t{1000}, std::size_t{7}}) {
    SCOPED_TRACE(piece);
    BackgroundSha256 by_view;
    BackgroundSha256 by_block;
    const std::size_t fed = piece == 7 ? 70'000 : bytes.size();
    for (std::size_t at = 0; at < fed; at += piece) {
      const std::string_view part = std::string_view(bytes).substr(at, std::min(piece, fed - at));
      by_view.update(part);
      std::string block(part);
      by_block.update(block);
      EXPECT_TRUE(block.empty());
    }
    EXPECT_EQ(by_view.hex_digest(), digest_of(std::string_view(bytes).substr(0, fed)));
    EXPECT_EQ(by_block.hex_digest(), digest_of(std::string_view(bytes).substr(0, fed)));
  }
}

TEST(BackgroundSha256, GoesOnAfterADigestAndStartsOverAfterAReset) {
  const std::string bytes = bytes_of(1'000'000);
  const std::string_view head = std::string_view(bytes).substr(0, 400'000);
  BackgroundSha256 digest;
  EXPECT_EQ(digest.hex_digest(), digest_of(""));
  digest.update(head);
  EXPECT_EQ(digest.hex_digest(), digest_of(head));
  digest.update(std::string_view(bytes).substr(head.size()));
  EXPECT_EQ(digest.hex_digest(), digest_of(bytes));

  // Blocks still queued when the reset comes are hashed before it, and count for nothing after.
  for (int i = 0; i < 8; ++i) digest.update(head);
  digest.reset();
  digest.update("abc");
  EXPECT_EQ(digest.hex_digest(), digest_of("abc"));
}

// A digest that goes out of scope with blocks still queued hashes them and ends its thread: its
// destructor comes back. Checked from a thread of the test's own, so a destructor that never comes
// back fails the test instead of holding the whole run.
TEST(BackgroundSha256, EndsWithBlocksStillQueued) {
  const std::string bytes = bytes_of(1 << 20);
  for (int i = 0; i < 20; ++i) {
    auto* digest = new BackgroundSha256;
    for (int j = 0; j < 6; ++j) digest->update(bytes);
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread ending([digest, ended = std::move(ended)]() mutable {
      delete digest;
      ended.set_value();
    });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ending.detach();  // it owns all it touches; the process ends it
      FAIL() << "the digest's destructor did not come back: its thread did not end";
    }
    ending.join();
  }
}

}  // namespace
}  // namespace qv
