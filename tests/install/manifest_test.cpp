/*
 * Checks how the launcher tells a published build from a placeholder manifest, keeps the record of
 * the installed version on disk, and fetches the manifest over HTTP. Most tests run a table of
 * inputs and print the failing one. The write tests go through a temporary folder, and the first
 * of them reads its result back with read_local_version, so it depends on the reader being right.
 * The request tests talk to a TestServer started for them and compare whole failure sentences, so
 * any change of wording in the launcher has to be made here too.
 */
#include "install/manifest.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/errors.h"
#include "install/download/manifest_request.h"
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

// Follows the failures of reaching or reading the server, but neither the empty-address sentence
// nor NOT_PUBLISHED, which stand alone.
const std::string PORT_HINT = "\n\nGame downloads use port 8790. Ask the host to open it and publish a build.";
const std::string NOT_PUBLISHED =
    "The host has not published a game build yet.\n\nTell them to run: scripts\\publish-game-build.bat";

// The version 0.0.0 counts as no build at all, while 0.0.1 already is one. A missing or empty
// filename, or a null version, is answered with false and must not throw.
TEST(IsPublished, NeedsFilenameAndARealVersion) {
  const std::vector<std::pair<Json, bool>> cases = {
      {Json{{"filename", "game.zip"}, {"version", "1.0"}}, true},
      {Json{{"filename", "game.zip"}, {"version", "0.0.1"}}, true},
      {Json{{"filename", "game.zip"}, {"version", "0.0.0"}}, false},
      {Json{{"filename", "game.zip"}}, false},
      {Json{{"version", "1.0"}}, false},
      {Json{{"filename", ""}, {"version", "1.0"}}, false},
      {Json{{"filename", "game.zip"}, {"version", nullptr}}, false},
      {Json::object(), false},
  };
  for (const auto& [manifest, expected] : cases) EXPECT_EQ(is_published(manifest), expected) << manifest.dump();
}

// One bad value costs the whole record: 1e400 overflows a double, so the good version "1.0" beside
// it is lost as well. A leading UTF-8 byte order mark is skipped, and valid JSON that is no object
// reads as empty. The 100000 nested arrays make sure that depth alone cannot bring the reader
// down.
TEST(ReadLocalVersion, DamagedOrMissingRecordsReadAsEmpty) {
  const std::vector<std::pair<std::string, Json>> cases = {
      {"{\"version\": \"1.0\", \"extra\": 1}", Json{{"version", "1.0"}, {"extra", 1}}},
      {"\xEF\xBB\xBF{\"version\": \"2\"}", Json{{"version", "2"}}},
      {"", Json::object()},
      {" \n", Json::object()},
      {"hello", Json::object()},
      {"[1, 2]", Json::object()},
      {"\"text\"", Json::object()},
      {"{\"version\": \"\xFF\"}", Json::object()},
      {"{\"version\": \"1.0\", \"size\": 1e400}", Json::object()},
      {std::string(100000, '[') + std::string(100000, ']'), Json::object()},
  };
  for (const auto& [bytes, expected] : cases) {
    TempDir dir;
    write_file(dir / "installed_version.json", bytes);
    EXPECT_EQ(read_local_version(dir.path()), expected) << bytes;
  }
  TempDir empty;
  EXPECT_EQ(read_local_version(empty.path()), Json::object());
  EXPECT_EQ(read_local_version(empty / "no-such-folder"), Json::object());
}

// A default stands in only for a key that is absent: a null product stays null and an empty
// exe_relative stays empty. The stub value is reduced to a boolean, "yes" to true and 0 to false,
// and sha256 keeps its spaces and case.
TEST(WriteLocalVersion, WritesExactlyTheFiveKeys) {
  const std::vector<std::pair<Json, Json>> cases = {
      {Json{{"filename", "g.zip"},
            {"version", "1.2"},
            {"sha256", " ABC "},
            {"size_bytes", 9},
            {"exe_relative", "Bin/Game.exe"},
            {"stub", "yes"},
            {"product", "Other"}},
       Json{{"product", "Other"},
            {"version", "1.2"},
            {"sha256", " ABC "},
            {"exe_relative", "Bin/Game.exe"},
            {"stub", true}}},
      {Json::object(), Json{{"product", "Quarnvale"},
                            {"version", ""},
                            {"sha256", ""},
                            {"exe_relative", "Quarnvale.exe"},
                            {"stub", false}}},
      {Json{{"product", nullptr}, {"exe_relative", ""}, {"stub", 0}},
       Json{{"product", nullptr}, {"version", ""}, {"sha256", ""}, {"exe_relative", ""}, {"stub", false}}},
  };
  for (const auto& [manifest, expected] : cases) {
    TempDir dir;
    write_local_version(dir / "Game", manifest);  // the folder does not exist yet
    const Json written = read_local_version(dir / "Game");
    // Comparing the dumped text makes the order of the keys count as well as their values.
    EXPECT_EQ(written.dump(), expected.dump()) << manifest.dump();
  }
}

TEST(WriteLocalVersion, UsesTheFileForm) {
  TempDir dir;
  write_local_version(dir.path(), Json{{"version", "caf\xC3\xA9"}, {"sha256", "ab"}});
  const std::string expected =
      "{\n  \"product\": \"Quarnvale\",\n  \"version\": \"caf\\u00e9\",\n  \"sha256\": \"ab\",\n"
      "  \"exe_relative\": \"Quarnvale.exe\",\n  \"stub\": false\n}";
  EXPECT_EQ(read_file(dir / "installed_version.json"), with_platform_newlines(expected));
}

using testing_support::failure_of;

TEST(RequestManifest, FetchesAPublishedManifest) {
  // The handler runs on a thread of the server, so paths is touched only under this lock, in the
  // test body too.
  std::mutex lock;
  std::vector<std::string> paths;
  TestServer server([&](httplib::Server& http) {
    // Matching every path lets a wrongly joined URL, such as one with doubled slashes, show up in
    // paths instead of as a plain 404.
    http.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard guard(lock);
      paths.push_back(req.path);
      res.set_content(R"({"filename": "g.zip", "version": "1.0", "extra": [1]})", "application/json");
    });
  });
  EXPECT_EQ(request_manifest(server.url("///")), Json({{"filename", "g.zip"}, {"version", "1.0"}, {"extra", {1}}}));
  std::lock_guard guard(lock);
  EXPECT_EQ(paths, std::vector<std::string>{"/manifest.json"});
}

TEST(RequestManifest, WordsEveryFailure) {
  // Status and body are captured by value because the handler runs long after this call has
  // returned.
  const auto serving = [](int status, std::string body) {
    return [status, body](httplib::Server& http) {
      http.Get("/manifest.json", [status, body](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/json");
      });
    };
  };
  EXPECT_EQ(failure_of([] { request_manifest(""); }), "Enter the Server address first.");
  // Trailing slashes are dropped before the address is checked, so nothing but slashes counts as
  // empty.
  EXPECT_EQ(failure_of([] { request_manifest("///"); }), "Enter the Server address first.");
  EXPECT_EQ(failure_of([] { request_manifest(testing_support::refused_url("")); }),
            "Cannot reach the server. Check the Server address, that the host is online, and that firewall allows "
            "TCP 8787/8789/8790 and UDP 8788." +
                PORT_HINT);

  // An empty body with status 200 means that nothing is published, not that the answer is
  // malformed. For 502 the body becomes part of the sentence, while 404 has a sentence of its own.
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {404, "",
       "File or page not found. If downloading the game failed, ask the host to run publish-game-build and "
       "confirm port 8790 is open." +
           PORT_HINT},
      {502, "bad gateway", "HTTP 502: bad gateway" + PORT_HINT},
      {200, "", NOT_PUBLISHED},
      {200, R"({"filename": "g.zip", "version": "0.0.0"})", NOT_PUBLISHED},
      {200, R"({"version": "1.0"})", NOT_PUBLISHED},
  };
  for (const auto& [status, body, expected] : cases) {
    TestServer server(serving(status, body));
    EXPECT_EQ(failure_of([&] { request_manifest(server.url()); }), expected) << status << " " << body;
  }
  // This failure names the URL, whose port may hold "500" or "401": it is the launcher's own failure,
  // so no wording rule reads it.
  TestServer array_server(serving(200, "[]"));
  EXPECT_EQ(failure_of([&] { request_manifest(array_server.url()); }),
            "Unexpected answer from " + array_server.url("/manifest.json") + ": expected a JSON object, got array" +
                PORT_HINT);
}

}  // namespace
}  // namespace qv
