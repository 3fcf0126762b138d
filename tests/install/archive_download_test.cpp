#include "install/archive_download.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "install/digest.h"
#include "support/archive_server.h"
#include "support/failure_of.h"
#include "support/refused_port.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ArchiveServer;
using testing_support::failure_of;
using testing_support::read_file;
using testing_support::TempDir;

using Calls = std::vector<std::pair<std::int64_t, std::int64_t>>;

constexpr std::int64_t kSize = 1000000;

std::string body_of(std::int64_t size, char salt = 'a') {
  std::string body(static_cast<std::size_t>(size), '\0');
  for (std::int64_t i = 0; i < size; ++i) body[i] = static_cast<char>(salt + i * 7 % 23);
  return body;
}

std::string digest_of(const std::string& bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex_digest();
}

// Short limits so reconnections happen within a test's patience.
constexpr DownloadLimits kQuick{.stall = 300ms, .give_up = 3s, .first_pause = 10ms, .longest_pause = 50ms};

class ArchiveDownloadTest : public testing::Test {
 protected:
  TempDir dir;
  fs::path file = dir / "qvl-dl-Game" / "build.zip";
  std::string build = digest_of(body_of(kSize));
  Calls calls;

  std::string download(const ArchiveServer& server, const CancelFlag* cancel = nullptr) {
    return download_archive(
        server.url(), file, build,
        [&](std::int64_t received, std::int64_t total) { calls.emplace_back(received, total); }, kQuick, cancel);
  }

  // A run that the window closes after its first block, leaving 262144 bytes kept.
  void cut_off_run(const ArchiveServer& server) {
    CancelFlag cancel{false};
    EXPECT_THROW(download_archive(
                     server.url(), file, build, [&](std::int64_t, std::int64_t) { cancel = true; }, kQuick, &cancel),
                 Cancelled);
    ASSERT_EQ(fs::file_size(file), 262144u);
  }
};

TEST_F(ArchiveDownloadTest, HashesAsItDownloadsAndCountsTheWholeFile) {
  ArchiveServer server(body_of(kSize));
  EXPECT_EQ(download(server), build);
  EXPECT_EQ(read_file(file), body_of(kSize));
  EXPECT_EQ(calls, (Calls{{262144, kSize}, {524288, kSize}, {786432, kSize}, {kSize, kSize}}));
  EXPECT_EQ(server.range_requests(), 0);
}

TEST_F(ArchiveDownloadTest, NextRunAsksOnlyForTheRest) {
  ArchiveServer server(body_of(kSize));
  cut_off_run(server);

  EXPECT_EQ(download(server), build);
  EXPECT_EQ(read_file(file), body_of(kSize));
  // Only what was missing crossed the wire; progress counts the kept bytes too.
  EXPECT_EQ(server.requests(), 2);
  EXPECT_EQ(server.bytes_sent_in_answer(1), kSize - 262144);
  EXPECT_EQ(calls.front(), (std::pair<std::int64_t, std::int64_t>{524288, kSize}));
  EXPECT_EQ(calls.back(), (std::pair<std::int64_t, std::int64_t>{kSize, kSize}));

  // A whole file is only hashed.
  const int requests = server.requests();
  EXPECT_EQ(download(server), build);
  EXPECT_EQ(server.requests(), requests);
}

TEST_F(ArchiveDownloadTest, ConnectionCutAtHalfIsResumedAtOnce) {
  ArchiveServer server(body_of(kSize));
  server.cut_next_answer_after(kSize / 2);
  EXPECT_EQ(download(server), build);
  EXPECT_EQ(read_file(file), body_of(kSize));
  EXPECT_EQ(server.bytes_sent(), kSize);
  EXPECT_EQ(server.requests(), 2);
  EXPECT_EQ(server.range_requests(), 1);
}

TEST_F(ArchiveDownloadTest, StalledConnectionIsReplaced) {
  ArchiveServer server(body_of(kSize));
  server.stall_next_answer_after(kSize / 2, 2s);
  EXPECT_EQ(download(server), build);
  EXPECT_EQ(read_file(file), body_of(kSize));
  EXPECT_EQ(server.requests(), 2);
}

TEST_F(ArchiveDownloadTest, ServerThatCannotContinueGivesTheWholeFileAgain) {
  struct Case {
    const char* what;
    std::function<void(ArchiveServer&)> change;
    std::string new_body;
  };
  const std::vector<Case> cases = {
      {"the file changed on the server (new ETag): 200",
       [](ArchiveServer& s) { s.publish(body_of(kSize, 'b'), "\"v2\""); }, body_of(kSize, 'b')},
      {"the server ignores Range: 200", [](ArchiveServer& s) { s.ignore_ranges(); }, body_of(kSize)},
      {"the file shrank under the same ETag: 416", [](ArchiveServer& s) { s.publish(body_of(1000, 'c'), "\"v1\""); },
       body_of(1000, 'c')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "qvl-dl-Game");
    ArchiveServer server(body_of(kSize));
    cut_off_run(server);
    c.change(server);
    EXPECT_EQ(download(server), digest_of(c.new_body));
    EXPECT_EQ(read_file(file), c.new_body);
  }
}

TEST_F(ArchiveDownloadTest, BytesKeptForAnotherBuildAreDropped) {
  ArchiveServer server(body_of(kSize));
  cut_off_run(server);
  build = digest_of("another build");
  download(server);
  EXPECT_EQ(read_file(file), body_of(kSize));
  EXPECT_EQ(server.range_requests(), 0);
}

TEST_F(ArchiveDownloadTest, GivesUpAfterTheLimitWithoutProgress) {
  ArchiveServer server(body_of(kSize));
  server.stall_every_answer_after(0, 1s);
  const std::string text = failure_of([&] { download(server); });
  EXPECT_EQ(text, "Transfer interrupted: timed out");
  EXPECT_GE(server.requests(), 2);
}

TEST_F(ArchiveDownloadTest, FailsAtOnceOnAStatusOrAnUnreachableHost) {
  ArchiveServer server(body_of(kSize));
  EXPECT_EQ(failure_of([&] { download_archive(server.url() + ".missing", file, build, {}, kQuick); }),
            "HTTP 404: Not Found");
  const std::string refused =
      failure_of([&] { download_archive(testing_support::refused_url("/build.zip"), file, build, {}, kQuick); });
  EXPECT_EQ(refused.rfind("Connection failed: ", 0), 0u) << refused;
}

}  // namespace
}  // namespace qv
