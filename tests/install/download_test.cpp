#include "install/download.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/errors.h"
#include "support/failure_of.h"
#include "support/refused_port.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace qv {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::TestServer;
using testing_support::write_file;

using Calls = std::vector<std::pair<std::int64_t, std::int64_t>>;

std::string body_of(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
  return body;
}

using testing_support::failure_of;

// Serves a body of `size` bytes at /sized (with Content-Length) and /chunked (without).
void serve_bodies(httplib::Server& http) {
  http.Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(body_of(std::stoul(req.matches[1])), "application/zip");
  });
  http.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const auto body = std::make_shared<std::string>(body_of(std::stoul(req.matches[1])));
    res.set_chunked_content_provider("application/zip", [body](size_t offset, httplib::DataSink& sink) {
      const std::size_t piece = std::min<std::size_t>(100000, body->size() - offset);
      if (piece > 0) sink.write(body->data() + offset, piece);
      if (offset + piece == body->size()) sink.done();
      return true;
    });
  });
}

TEST(DownloadFile, CallsBackOncePerWholeBlock) {
  TestServer server(serve_bodies);
  struct Case {
    std::string path;
    Calls expected;
  };
  const std::vector<Case> cases = {
      {"/sized/0", {}},
      {"/sized/10", {{10, 10}}},
      {"/sized/262144", {{262144, 262144}}},
      {"/sized/262145", {{262144, 262145}, {262145, 262145}}},
      {"/sized/600000", {{262144, 600000}, {524288, 600000}, {600000, 600000}}},
      // Without Content-Length the total is 0.
      {"/chunked/300000", {{262144, 0}, {300000, 0}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Calls calls;
    download_file(server.url(c.path), dir / "dl" / "build.zip",
                  [&](std::int64_t received, std::int64_t total) { calls.emplace_back(received, total); });
    EXPECT_EQ(calls, c.expected) << c.path;
    const std::size_t size = std::stoul(c.path.substr(c.path.rfind('/') + 1));
    EXPECT_EQ(read_file(dir / "dl" / "build.zip"), body_of(size)) << c.path;
  }
}

TEST(DownloadFile, ReplacesAnExistingFileAndFollowsRedirects) {
  TestServer server([](httplib::Server& http) {
    serve_bodies(http);
    http.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/sized/5");
      res.set_content("a redirect body never lands in the file", "text/plain");
    });
  });
  TempDir dir;
  write_file(dir / "build.zip", "an older and longer download");
  download_file(server.url("/moved"), dir / "build.zip");
  EXPECT_EQ(read_file(dir / "build.zip"), "abcde");
}

TEST(DownloadFile, FailingStatusCreatesNoFile) {
  TestServer server([](httplib::Server& http) {
    http.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
      res.status = 410;
      res.set_content("the build was withdrawn", "text/plain");
    });
  });
  TempDir dir;
  EXPECT_EQ(failure_of([&] { download_file(server.url("/missing.zip"), dir / "dl" / "g.zip"); }),
            "HTTP 404: Not Found");
  EXPECT_EQ(failure_of([&] { download_file(server.url("/gone"), dir / "dl" / "g.zip"); }), "HTTP 410: Gone");
  EXPECT_FALSE(std::filesystem::exists(dir / "dl"));
}

TEST(DownloadFile, BodyCutShortIsNoFailure) {
  TestServer server([](httplib::Server& http) {
    http.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/zip", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("0123456789", 10);
        return false;  // closes the connection 990 bytes early
      });
    });
  });
  TempDir dir;
  Calls calls;
  download_file(server.url("/"), dir / "g.zip", [&](std::int64_t r, std::int64_t t) { calls.emplace_back(r, t); });
  EXPECT_EQ(read_file(dir / "g.zip"), "0123456789");
  EXPECT_EQ(calls, (Calls{{10, 1000}}));
}

TEST(DownloadFile, StallTimesOutButSteadyTrickleDoesNot) {
  TestServer server([](httplib::Server& http) {
    const auto trickle = [](std::chrono::milliseconds pause) {
      return [pause](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/zip", [pause](size_t offset, httplib::DataSink& sink) {
          if (offset >= 6) {
            sink.done();
            return true;
          }
          std::this_thread::sleep_for(pause);
          sink.write("x", 1);
          return true;
        });
      };
    };
    // 1.2 s in all, but never 0.8 s without data; the pauses are far apart, so load does not blur them.
    http.Get("/stalls", trickle(std::chrono::milliseconds(2500)));
    http.Get("/trickles", trickle(std::chrono::milliseconds(200)));
  });
  TempDir dir;
  const std::string text = failure_of([&] { download_file(server.url("/stalls"), dir / "a.zip", {}, 0.8); });
  EXPECT_NE(text.find("timed out"), std::string::npos) << text;
  download_file(server.url("/trickles"), dir / "b.zip", {}, 0.8);
  EXPECT_EQ(read_file(dir / "b.zip"), "xxxxxx");
}

TEST(DownloadFile, RefusedConnectionIsATransportFailure) {
  TempDir dir;
  const std::string text = failure_of([&] { download_file(testing_support::refused_url("/g.zip"), dir / "g.zip"); });
  EXPECT_EQ(text.rfind("Connection failed: ", 0), 0u) << text;
  EXPECT_FALSE(std::filesystem::exists(dir / "g.zip"));
}

TEST(DownloadFile, StopsBetweenBlocksWhenCancelled) {
  TestServer server(serve_bodies);
  TempDir dir;
  CancelFlag cancel{false};
  Calls calls;
  const auto cancel_after_first = [&](std::int64_t received, std::int64_t total) {
    calls.emplace_back(received, total);
    cancel = true;
  };
  EXPECT_THROW(download_file(server.url("/sized/600000"), dir / "g.zip", cancel_after_first, 5.0, &cancel), Cancelled);
  EXPECT_EQ(calls, (Calls{{262144, 600000}}));
}

TEST(DownloadFile, StopsWhileTheServerSendsNothingWhenCancelled) {
  TestServer server([](httplib::Server& http) {
    http.Get("/silent", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/zip", [](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        sink.done();
        return true;
      });
    });
  });
  TempDir dir;
  CancelFlag cancel{false};
  std::thread closing_window([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  // The time-out alone would let this run for a minute.
  EXPECT_THROW(download_file(server.url("/silent"), dir / "g.zip", {}, 60.0, &cancel), Cancelled);
  closing_window.join();
}

}  // namespace
}  // namespace qv
