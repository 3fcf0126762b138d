#include "install/download/archive_download.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/errors.h"
#include "core/json_text.h"
#include "install/digest.h"
#include "net/failure_wording.h"
#include "support/archive_server.h"
#include "support/failure_of.h"
#include "support/raw_http_server.h"
#include "support/refused_port.h"
#include "support/symlinks.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ArchiveServer;
using testing_support::failure_of;
using testing_support::RawHttpServer;
using testing_support::read_file;
using testing_support::Socket;
using testing_support::TempDir;
using testing_support::write_file;

using Calls = std::vector<std::pair<std::int64_t, std::int64_t>>;

constexpr std::int64_t SIZE = 1000000;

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
constexpr DownloadLimits QUICK{.stall = 300ms, .give_up = 3s, .first_pause = 10ms, .longest_pause = 50ms};

class ArchiveDownloadTest : public testing::Test {
 protected:
  TempDir dir;
  fs::path file = dir / "qvl-dl-Game" / "build.zip";
  std::string build = digest_of(body_of(SIZE));
  std::vector<DownloadStatus> reports;
  Calls calls;  // (reached, total) of the reports while bytes arrive

  std::string download(const ArchiveServer& server, const CancelFlag* cancel = nullptr,
                       const DownloadLimits& limits = QUICK) {
    return download_archive(
        server.url(), file, build,
        [&](const DownloadStatus& status) {
          reports.push_back(status);
          if (status.phase == DownloadStatus::Phase::receiving) calls.emplace_back(status.reached, status.total);
        },
        limits, cancel);
  }

  // A run that the window closes after its first block, leaving 262144 bytes kept.
  void cut_off_run(const ArchiveServer& server) {
    CancelFlag cancel{false};
    EXPECT_THROW(download_archive(
                     server.url(), file, build, [&](const DownloadStatus&) { cancel = true; }, QUICK, &cancel),
                 Cancelled);
    ASSERT_EQ(fs::file_size(file), 262144u);
  }
};

TEST_F(ArchiveDownloadTest, HashesAsItDownloadsAndCountsTheWholeFile) {
  ArchiveServer server(body_of(SIZE));
  EXPECT_EQ(download(server), build);
  EXPECT_EQ(read_file(file), body_of(SIZE));
  EXPECT_EQ(calls, (Calls{{262144, SIZE}, {524288, SIZE}, {786432, SIZE}, {SIZE, SIZE}}));
  EXPECT_EQ(server.range_requests(), 0);
}

TEST_F(ArchiveDownloadTest, FollowsARedirect) {
  ArchiveServer server(body_of(SIZE));
  testing_support::TestServer moved([&](httplib::Server& http) {
    http.Get("/moved", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(server.url()); });
  });
  EXPECT_EQ(download_archive(moved.url("/moved"), file, build, {}, QUICK), build);
  EXPECT_EQ(read_file(file), body_of(SIZE));
}

TEST_F(ArchiveDownloadTest, NextRunAsksOnlyForTheRest) {
  ArchiveServer server(body_of(SIZE));
  cut_off_run(server);

  EXPECT_EQ(download(server), build);
  EXPECT_EQ(read_file(file), body_of(SIZE));
  // Only what was missing crossed the wire; progress counts the kept bytes too.
  EXPECT_EQ(server.requests(), 2);
  EXPECT_EQ(server.bytes_sent_in_answer(1), SIZE - 262144);
  EXPECT_EQ(calls.front(), (std::pair<std::int64_t, std::int64_t>{524288, SIZE}));
  EXPECT_EQ(calls.back(), (std::pair<std::int64_t, std::int64_t>{SIZE, SIZE}));

  // A whole file is only hashed.
  const int requests = server.requests();
  EXPECT_EQ(download(server), build);
  EXPECT_EQ(server.requests(), requests);
}

TEST_F(ArchiveDownloadTest, ConnectionCutAtHalfIsResumedAtOnce) {
  ArchiveServer server(body_of(SIZE));
  server.cut_next_answer_after(SIZE / 2);
  EXPECT_EQ(download(server), build);
  EXPECT_EQ(read_file(file), body_of(SIZE));
  EXPECT_EQ(server.bytes_sent(), SIZE);
  EXPECT_EQ(server.requests(), 2);
  EXPECT_EQ(server.range_requests(), 1);
}

TEST_F(ArchiveDownloadTest, StalledConnectionIsReplaced) {
  ArchiveServer server(body_of(SIZE));
  server.stall_next_answer_after(SIZE / 2, 2s);
  EXPECT_EQ(download(server), build);
  EXPECT_EQ(read_file(file), body_of(SIZE));
  EXPECT_EQ(server.requests(), 2);
}

// What the player is shown over the attempts of one run: the furthest point never goes back, a
// resume says where it goes on, a quiet line is told while it lasts and when it is replaced.
TEST_F(ArchiveDownloadTest, ProgressShownOverAttempts) {
  using Phase = DownloadStatus::Phase;
  constexpr DownloadLimits WATCHED{
      .stall = 1500ms, .give_up = 10s, .first_pause = 10ms, .longest_pause = 50ms, .quiet_report_every = 500ms};
  struct Case {
    const char* what;
    bool earlier_run;  // a run before this one kept the first block
    std::function<void(ArchiveServer&)> misbehave;
    std::vector<Phase> phases;  // the phases shown, each once however often it repeats in a row
  };
  const std::vector<Case> cases = {
      {"a resume of an earlier run", true, [](ArchiveServer&) {}, {Phase::resuming, Phase::receiving}},
      {"a host that sends the first bytes again and breaks off short of what was kept",
       true,
       [](ArchiveServer& s) {
         s.ignore_ranges();
         s.cut_next_answer_after(100000);
       },
       {Phase::resuming, Phase::receiving, Phase::reconnecting, Phase::resuming, Phase::receiving}},
      {"a dropped connection",
       false,
       [](ArchiveServer& s) { s.cut_next_answer_after(SIZE / 2); },
       {Phase::receiving, Phase::reconnecting, Phase::resuming, Phase::receiving}},
      {"a stall, then recovery",
       false,
       [](ArchiveServer& s) { s.stall_next_answer_after(SIZE / 2, 4s); },
       // The bytes before the stall are kept when the connection is given up.
       {Phase::receiving, Phase::quiet, Phase::receiving, Phase::reconnecting, Phase::resuming, Phase::receiving}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "qvl-dl-Game");
    ArchiveServer server(body_of(SIZE));
    if (c.earlier_run) cut_off_run(server);
    c.misbehave(server);
    reports.clear();
    EXPECT_EQ(download(server, nullptr, WATCHED), build);

    std::vector<Phase> phases;
    std::int64_t furthest = 0;
    for (const DownloadStatus& report : reports) {
      if (phases.empty() || phases.back() != report.phase) phases.push_back(report.phase);
      EXPECT_GE(report.reached, furthest) << "the progress shown went back";
      furthest = report.reached;
      EXPECT_EQ(report.kept_at_start, c.earlier_run ? 262144 : 0);
    }
    EXPECT_EQ(phases, c.phases);
    EXPECT_EQ(reports.back().reached, SIZE);
    ASSERT_EQ(reports.front().phase == Phase::resuming, c.earlier_run);
    if (c.earlier_run) {
      EXPECT_EQ(reports.front().resume_at, 262144);
    }
  }
  // The stall: told at each 500 ms of quiet up to the limit, then replaced after 1500 ms.
  std::vector<std::chrono::milliseconds> quiet;
  for (const DownloadStatus& report : reports) {
    if (report.phase == Phase::quiet) quiet.push_back(report.quiet);
    if (report.phase == Phase::reconnecting) {
      EXPECT_EQ(report.quiet, 1500ms);
    }
  }
  EXPECT_EQ(quiet, (std::vector<std::chrono::milliseconds>{500ms, 1000ms}));
}

TEST_F(ArchiveDownloadTest, ServerThatCannotContinueGivesTheWholeFileAgain) {
  struct Case {
    const char* what;
    std::function<void(ArchiveServer&)> change;
    std::string new_body;
  };
  const std::vector<Case> cases = {
      {"the file changed on the server (new ETag): 200",
       [](ArchiveServer& s) { s.publish(body_of(SIZE, 'b'), "\"v2\""); }, body_of(SIZE, 'b')},
      {"the server ignores Range: 200", [](ArchiveServer& s) { s.ignore_ranges(); }, body_of(SIZE)},
      {"the file shrank under the same ETag: 416", [](ArchiveServer& s) { s.publish(body_of(1000, 'c'), "\"v1\""); },
       body_of(1000, 'c')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "qvl-dl-Game");
    ArchiveServer server(body_of(SIZE));
    cut_off_run(server);
    c.change(server);
    EXPECT_EQ(download(server), digest_of(c.new_body));
    EXPECT_EQ(read_file(file), c.new_body);
  }
}

TEST_F(ArchiveDownloadTest, BytesKeptForAnotherBuildAreDropped) {
  ArchiveServer server(body_of(SIZE));
  cut_off_run(server);
  build = digest_of("another build");
  download(server);
  EXPECT_EQ(read_file(file), body_of(SIZE));
  EXPECT_EQ(server.range_requests(), 0);
}

TEST_F(ArchiveDownloadTest, GivesUpAfterTheLimitWithoutProgress) {
  ArchiveServer server(body_of(SIZE));
  server.stall_every_answer_after(0, 1s);
  const std::string text = failure_of([&] { download(server); });
  EXPECT_EQ(text, "Transfer interrupted: timed out");
  EXPECT_GE(server.requests(), 2);
}

TEST_F(ArchiveDownloadTest, FailsAtOnceOnAStatusOrAnUnreachableHost) {
  ArchiveServer server(body_of(SIZE));
  EXPECT_EQ(failure_of([&] { download_archive(server.url() + ".missing", file, build, {}, QUICK); }),
            "HTTP 404: Not Found");
  const std::string refused =
      failure_of([&] { download_archive(testing_support::refused_url("/build.zip"), file, build, {}, QUICK); });
  EXPECT_EQ(refused.rfind("Connection failed: ", 0), 0u) << refused;
}

// The player reads the server's words only for what the server or the connection did; the sizes
// in the download's own failures ("4015000") are shown as they stand.
TEST_F(ArchiveDownloadTest, OnlyWhatTheServerOrConnectionDidIsWordedAsTheServers) {
  const auto sentence_of = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& failure) {
      return friendly_http_error(failure);
    }
    ADD_FAILURE() << "no failure";
    return std::string();
  };
  ArchiveServer server(body_of(SIZE));
  EXPECT_EQ(sentence_of([&] { download_archive(server.url() + ".missing", file, build, {}, QUICK); }),
            "File or page not found. If downloading the game failed, ask the host to run publish-game-build and "
            "confirm port 8790 is open.");
  EXPECT_EQ(sentence_of([&] { download_archive(testing_support::refused_url("/b.zip"), file, build, {}, QUICK); }),
            "Cannot reach the server. Check the Server address, that the host is online, and that firewall allows "
            "TCP 8787/8789/8790 and UDP 8788.");

  RawHttpServer larger([](RawHttpServer&, Socket socket, int, const std::string&) {
    RawHttpServer::send_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\n");
  });
  DownloadLimits limits = QUICK;
  limits.stated_size = 4015000;
  EXPECT_EQ(sentence_of([&] { download_archive(larger.url(), file, build, {}, limits); }),
            "The server's file (4.7 MB) is larger than the build (3.8 MB), so it was not downloaded. Tell the host.");
}

// Sends `head`, then the first `bytes` of the build's body.
void answer_with(int socket, const std::string& head, std::int64_t bytes) {
  RawHttpServer::send_all(socket, head + body_of(SIZE).substr(0, static_cast<std::size_t>(bytes)));
}

TEST_F(ArchiveDownloadTest, HostsThatNeverDeliverTheWholeFileAreGivenUpOnInTime) {
  // Each attempt starts again from the first byte and breaks off at the same place: no attempt gets
  // further than the first, so every retry waits its pause and the download ends at the give-up.
  constexpr DownloadLimits PATIENT{
      .stall = 300ms, .give_up = 1s, .first_pause = 100ms, .longest_pause = 200ms, .quiet_report_every = 100ms};
  struct Case {
    const char* what;
    std::function<std::unique_ptr<ArchiveServer>()> archive_server;
    RawHttpServer::Answer raw_answer;
    bool slow = false;  // the line brings bytes, too few of them: said at each reconnection and at the end
  };
  const std::vector<Case> cases = {
      {"Range ignored, every answer stalls at the same byte",
       [] {
         auto server = std::make_unique<ArchiveServer>(body_of(SIZE));
         server->ignore_ranges();
         server->stall_every_answer_after(300000, 1s);
         return server;
       },
       {}},
      {"Range ignored, every body shorter than its Content-Length",
       {},
       [](RawHttpServer&, Socket socket, int, const std::string&) {
         answer_with(socket, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n", 300000);
       }},
      {"every body trickles, a byte every 20 ms",
       {},
       [](RawHttpServer& self, Socket socket, int, const std::string&) {
         if (!RawHttpServer::send_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")) return;
         while (!self.stopping() && RawHttpServer::send_all(socket, "x")) std::this_thread::sleep_for(20ms);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "qvl-dl-Game");
    const auto archive_server = c.archive_server ? c.archive_server() : nullptr;
    const auto raw_server = c.raw_answer ? std::make_unique<RawHttpServer>(c.raw_answer) : nullptr;
    const std::string url = archive_server ? archive_server->url() : raw_server->url();
    // A download that never ends is stopped here, long after it should have given up.
    CancelFlag cancel{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 200 && !cancel; ++i) std::this_thread::sleep_for(50ms);
      cancel = true;
    });
    std::vector<bool> slow_reconnections;
    int slow_reports = 0;
    const auto report = [&](const DownloadStatus& status) {
      if (status.phase == DownloadStatus::Phase::reconnecting) slow_reconnections.push_back(status.slow);
      slow_reports += status.phase == DownloadStatus::Phase::slow ? 1 : 0;
    };
    const std::string text = failure_of([&] { download_archive(url, file, build, report, PATIENT, &cancel); });
    const bool stopped_by_watchdog = cancel.exchange(true);
    watchdog.join();
    EXPECT_FALSE(stopped_by_watchdog) << text;
    EXPECT_EQ(text.rfind("Transfer interrupted: ", 0), 0u) << text;
    EXPECT_EQ(text == "Transfer interrupted: the host is sending very slowly", c.slow) << text;
    EXPECT_FALSE(slow_reconnections.empty());
    EXPECT_EQ(std::ranges::count(slow_reconnections, !c.slow), 0);
    EXPECT_EQ(slow_reports > 0, c.slow) << slow_reports;
    const int requests = archive_server ? archive_server->requests() : raw_server->connections();
    EXPECT_LE(requests, 8);
  }
}

TEST_F(ArchiveDownloadTest, TheFileNeverGrowsPastTheBuildsSize) {
  struct Case {
    const char* what;
    std::string head;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"no Content-Length, a body without end", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
       "The server sent more than the build's size (0.9 MB), so the download was stopped. Tell the host."},
      {"a Content-Length past the stated size", "HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\n",
       "The server's file (4.7 MB) is larger than the build (0.9 MB), so it was not downloaded. Tell the host."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "qvl-dl-Game");
    RawHttpServer server([&](RawHttpServer& self, Socket socket, int, const std::string&) {
      if (!RawHttpServer::send_all(socket, c.head)) return;
      const std::string chunk(65536, 'x');
      for (int sent = 0; sent < 1024 && !self.stopping(); ++sent) {
        if (!RawHttpServer::send_all(socket, chunk)) return;  // at most 64 MiB
      }
    });
    DownloadLimits limits = QUICK;
    limits.stated_size = SIZE;
    EXPECT_EQ(failure_of([&] { download_archive(server.url(), file, build, {}, limits); }), c.failure);
    EXPECT_LE(fs::exists(file) ? fs::file_size(file) : 0, static_cast<std::uintmax_t>(SIZE));
    EXPECT_EQ(server.connections(), 1);
  }
}

TEST_F(ArchiveDownloadTest, AnswersThatCannotBecomeRightFailAtOnce) {
  struct Case {
    const char* what;
    std::string answer;
    std::string failure_start;
  };
  const std::vector<Case> cases = {
      {"a part of the file for a request of the whole",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 500-999999/1000000\r\nContent-Length: "
       "999500\r\n\r\n",
       "The server sent a part of the file that was not asked for."},
      {"broken chunked framing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nZZ\r\n",
       "Transfer interrupted: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "qvl-dl-Game");
    RawHttpServer server(
        [&](RawHttpServer&, Socket socket, int, const std::string&) { RawHttpServer::send_all(socket, c.answer); });
    const std::string text = failure_of([&] { download_archive(server.url(), file, build, {}, QUICK); });
    EXPECT_EQ(text.rfind(c.failure_start, 0), 0u) << text;
    EXPECT_EQ(server.connections(), 1);
  }
}

TEST_F(ArchiveDownloadTest, WorkFilesAreNeverFollowedThroughLinks) {
  if (!testing_support::symlinks_work(testing_support::TempDir().path()))
    GTEST_SKIP() << "no symbolic links in this build";
  ArchiveServer server(body_of(SIZE));
  const fs::path outside = dir / "outside.txt";
  write_file(outside, "the player's own file");

  // A partial replaced by a link: the link goes, the file outside stays as it was.
  fs::create_directories(file.parent_path());
  fs::create_symlink(outside, file);
  EXPECT_EQ(download(server), build);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file)));
  EXPECT_EQ(read_file(outside), "the player's own file");

  // A record that says more than this code writes is not believed, so nothing of it reaches a
  // request line: the file is fetched again from its first byte.
  fs::resize_file(file, 262144);
  write_file(part_record_path(file), Json{{"file", "build.zip"},
                                          {"url", server.url()},
                                          {"sha256", build},
                                          {"validator", "\"v1\"\r\nX-Injected: 1"},
                                          {"total", SIZE}}
                                         .dump());
  EXPECT_EQ(download(server), build);
  EXPECT_EQ(server.range_requests(), 0);

  // A download folder that is a link goes, and the download is made in a folder of its own; nothing
  // is written where the link pointed.
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path linked_folder = dir / "qvl-dl-Linked";
  fs::create_directory_symlink(elsewhere, linked_folder);
  EXPECT_EQ(download_archive(server.url(), linked_folder / "build.zip", build, {}, QUICK), build);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(linked_folder)));
  EXPECT_TRUE(fs::is_regular_file(linked_folder / "build.zip"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(ArchiveDownloadTest, APartialOfAnotherBuildGoesWhenADownloadStarts) {
  ArchiveServer server(body_of(SIZE));
  const fs::path current = file;
  file = dir / "qvl-dl-Game" / "quarnvale-1.0.zip";
  cut_off_run(server);
  write_file(dir / "qvl-dl-Game" / "download.lock", "");

  discard_downloads_other_than(current);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(part_record_path(file)));
  EXPECT_TRUE(fs::exists(dir / "qvl-dl-Game" / "download.lock"));
}

TEST_F(ArchiveDownloadTest, AnyFileNameTheSystemTakesLeavesRoomForTheRecord) {
  ArchiveServer server(body_of(SIZE));
  file = dir / "qvl-dl-Game" / (std::string(251, 'n') + ".zip");
  cut_off_run(server);
  EXPECT_EQ(download(server), build);
  EXPECT_EQ(server.range_requests(), 1);
}

}  // namespace
}  // namespace qv
