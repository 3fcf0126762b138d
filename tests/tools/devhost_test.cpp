#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "core/json_text.h"
#include "support/devhost_process.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing_support::DevhostProcess;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

Json json_of(const httplib::Result& result) {
  if (!result) return Json("no answer");
  return Json::parse(result->body);
}

int status_of(const httplib::Result& result) { return result ? result->status : -1; }

httplib::Result post(int port, const std::string& path, const std::string& body) {
  return DevhostProcess::client(port).Post(path.c_str(), body, "application/json");
}

// True once `answer` holds the head and as many body bytes as its Content-Length says.
bool is_complete_answer(const std::string& answer) {
  const auto head_end = answer.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  const auto length_at = answer.find("Content-Length: ");
  if (length_at == std::string::npos || length_at > head_end) return true;
  return answer.size() >= head_end + 4 + std::stoul(answer.substr(length_at + 16));
}

// Sends `request` as it is, bypassing any client-side path normalisation, and returns the whole
// answer.
std::string raw_exchange(int port, const std::string& request) {
  const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{3, 0};
  setsockopt(socket_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string answer;
  if (connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(socket_fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char chunk[4096];
    ssize_t got;
    while (!is_complete_answer(answer) && (got = recv(socket_fd, chunk, sizeof chunk, 0)) > 0) {
      answer.append(chunk, static_cast<std::size_t>(got));
    }
  }
  close(socket_fd);
  return answer;
}

TEST(Devhost, HealthAnswersFollowTheOptions) {
  TempDir dir;
  {
    DevhostProcess host(dir / "data", dir / "log");
    EXPECT_EQ(json_of(DevhostProcess::client(host.auth_port).Get("/health")).dump(),
              R"({"product":"Quarnvale","registration_enabled":true})");
    EXPECT_EQ(json_of(DevhostProcess::client(host.health_port).Get("/health")).dump(), R"({"status":"stub"})");
  }
  DevhostProcess host(dir / "data", dir / "log",
                      {"--registration", "off", "--game-status=ready", "--patches-base-url", "http://cdn.example:80"});
  EXPECT_EQ(json_of(DevhostProcess::client(host.auth_port).Get("/health")).dump(),
            R"({"product":"Quarnvale","registration_enabled":false,"patches":{"base_url":"http://cdn.example:80"}})");
  EXPECT_EQ(json_of(DevhostProcess::client(host.health_port).Get("/health")).dump(), R"({"status":"ready"})");
  const auto refused = post(host.auth_port, "/register", R"({"username": "bob", "password": "secret1"})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(json_of(refused)["detail"], "Registration disabled");
}

TEST(Devhost, RegisteredAccountSignsInAndOutlivesARestart) {
  TempDir dir;
  const std::string password = "hunter2-secret";
  {
    DevhostProcess host(dir / "data", dir / "log");
    const auto registered =
        post(host.auth_port, "/register",
             R"({"username": " alice ", "password": ")" + password + R"(", "display_name": "Alice"})");
    ASSERT_TRUE(registered);
    ASSERT_EQ(registered->status, 200) << registered->body;
    const Json answer = json_of(registered);
    EXPECT_EQ(answer["username"], "alice");
    EXPECT_EQ(answer["display_name"], "Alice");
    EXPECT_EQ(answer["access_token"].get<std::string>().size(), 64u);

    // Without a display name the user name stands in; six letters outside ASCII are six characters.
    const auto second =
        post(host.auth_port, "/register", R"({"username": "bob", "password": "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"})");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200) << second->body;
    EXPECT_EQ(json_of(second)["display_name"], "bob");
    EXPECT_EQ(host.stop(), 0) << "SIGTERM stops the host cleanly";
  }

  DevhostProcess host(dir / "data", dir / "log");
  const auto login = post(host.auth_port, "/login", R"({"username": "alice", "password": ")" + password + R"("})");
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200) << login->body;
  EXPECT_EQ(json_of(login)["display_name"], "Alice");

  const std::string accounts = read_file(dir / "data" / "accounts.json");
  EXPECT_EQ(accounts.find(password), std::string::npos);
  const Json record = Json::parse(accounts)["accounts"]["alice"];
  EXPECT_EQ(record["kdf"], "pbkdf2-sha256");
  EXPECT_GE(record["iterations"].get<int>(), 100000);
  EXPECT_EQ(record["salt"].get<std::string>().size(), 32u);
  struct stat status {};
  ASSERT_EQ(stat((dir / "data" / "accounts.json").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(dir / "log").find(password), std::string::npos);
}

TEST(Devhost, RefusalsCarryAStatusAndADetail) {
  TempDir dir;
  DevhostProcess host(dir / "data", dir / "log");
  ASSERT_EQ(status_of(post(host.auth_port, "/register", R"({"username": "alice", "password": "secret1"})")), 200);

  struct Case {
    const char* path;
    const char* body;
    int status;
    const char* detail;
  };
  const Case cases[] = {
      {"/login", R"({"username": "alice", "password": "wrong-one"})", 401, "Invalid username or password"},
      {"/login", R"({"username": "nobody", "password": "secret1"})", 401, "Invalid username or password"},
      {"/register", R"({"username": "alice", "password": "another1"})", 409, "That username is already taken."},
      {"/register", "[1, 2]", 422, "The request body must be a JSON object."},
      {"/register", "not json", 422, "The request body must be a JSON object."},
      {"/login", "", 422, "The field 'username' must be a text."},
      {"/register", R"({"username": "carol"})", 422, "The field 'password' must be a text."},
      {"/register", R"({"username": "carol", "password": 123456})", 422, "The field 'password' must be a text."},
      {"/register", R"({"username": "   ", "password": "secret1"})", 422, "The username must not be empty."},
      {"/register", R"({"username": "carol", "password": "12345"})", 422,
       "The password must be at least 6 characters."},
      {"/register", R"({"username": "carol", "password": "secret1", "display_name": 5})", 422,
       "The field 'display_name' must be a text."},
  };
  for (const Case& c : cases) {
    const auto result = post(host.auth_port, c.path, c.body);
    ASSERT_TRUE(result) << c.body;
    EXPECT_EQ(result->status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(json_of(result), Json({{"detail", c.detail}})) << c.path << " " << c.body;
  }

  // Malformed HTTP and an oversized body are refused, and the host keeps serving.
  EXPECT_TRUE(raw_exchange(host.auth_port, "NONSENSE\r\n\r\n").starts_with("HTTP/1.1 400")) << "garbage request line";
  EXPECT_EQ(status_of(post(host.auth_port, "/login", std::string(200 * 1024, 'x'))), 413);
  EXPECT_EQ(status_of(DevhostProcess::client(host.auth_port).Get("/health")), 200);
}

TEST(Devhost, PatchFilesAreServedWithLengthAndRanges) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7);
  write_file(dir / "data" / "patches" / "build.zip", bytes);
  DevhostProcess host(dir / "data", dir / "log");
  auto client = DevhostProcess::client(host.patches_port);

  const auto whole = client.Get("/build.zip");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(bytes.size()));
  EXPECT_EQ(whole->body, bytes);

  const auto head = client.Head("/build.zip");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(bytes.size()));
  EXPECT_TRUE(head->body.empty());

  const auto part = client.Get("/build.zip", {{"Range", "bytes=10-19"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 10-19/100000");
  EXPECT_EQ(part->body, bytes.substr(10, 10));

  // A range that runs past the end is cut there; one that starts beyond it cannot be served.
  const auto tail = client.Get("/build.zip", {{"Range", "bytes=99990-200000"}});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->status, 206);
  EXPECT_EQ(tail->body, bytes.substr(99990));
  const auto beyond = client.Get("/build.zip", {{"Range", "bytes=100000-"}});
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->status, 416);
  EXPECT_EQ(beyond->get_header_value("Content-Range"), "bytes */100000");

  EXPECT_EQ(status_of(client.Get("/missing.zip")), 404);
}

// A gzipped copy beside a file (the publisher writes one of each index) goes to a client that
// accepts gzip and asks for the whole file; anyone else gets the file itself. (Read raw: the test
// client refuses an encoding it cannot decode.)
TEST(Devhost, AGzippedCopyGoesToWhoAcceptsGzip) {
  TempDir dir;
  write_file(dir / "data" / "patches" / "b.index.json", "{\"plain\": true}");
  write_file(dir / "data" / "patches" / "b.index.json.gz", "GZIPPED");
  DevhostProcess host(dir / "data", dir / "log");
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"", "{\"plain\": true}", false},
      {"Accept-Encoding: gzip\r\n", "GZIPPED", true},
      {"Accept-Encoding: deflate, br;q=1.0, gzip;q=0.8\r\n", "GZIPPED", true},
      {"Accept-Encoding: gzip;q=0\r\n", "{\"plain\": true}", false},
      {"Accept-Encoding: br, zstd\r\n", "{\"plain\": true}", false},
      {"Accept-Encoding: gzip\r\nRange: bytes=1-7\r\n", "\"plain\"", false},
  };
  for (const auto& [headers, body, gzipped] : cases) {
    SCOPED_TRACE(headers);
    const std::string answer = raw_exchange(
        host.patches_port, "GET /b.index.json HTTP/1.1\r\nHost: x\r\n" + headers + "Connection: close\r\n\r\n");
    const auto head_end = answer.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << answer;
    const std::string head = answer.substr(0, head_end + 2);
    EXPECT_EQ(answer.substr(head_end + 4), body);
    EXPECT_EQ(head.find("Content-Encoding: gzip\r\n") != std::string::npos, gzipped) << head;
    EXPECT_NE(head.find("Content-Type: application/json\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Vary: Accept-Encoding\r\n"), std::string::npos) << head;
  }
}

TEST(Devhost, PatchServiceNeverReachesOutsideItsFolder) {
  TempDir dir;
  write_file(dir / "data" / "patches" / "manifest.json", "{}");
  write_file(dir / "data" / "secret.txt", "TOP-SECRET");
  write_file(dir / "data" / "patches" / "sub" / "inner.txt", "INNER");
  DevhostProcess host(dir / "data", dir / "log");

  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/%2E%2E%2Fsecret.txt",
                           "/..%5csecret.txt", "/sub/../../secret.txt", "//../secret.txt", "/sub/inner.txt", "/sub",
                           "/", "/.", "/..", "/manifest.json%00.zip"}) {
    const std::string answer = raw_exchange(
        host.patches_port, std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 4")) << path << "\n" << answer;
    EXPECT_EQ(answer.find("SECRET"), std::string::npos) << path;
    EXPECT_EQ(answer.find("INNER"), std::string::npos) << path;
  }
  const auto manifest = DevhostProcess::client(host.patches_port).Get("/manifest.json");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->body, "{}");
}

TEST(Devhost, UnusableOptionsABusyPortOrADamagedAccountsFileStopItAtOnce) {
  TempDir dir;
  const std::vector<std::vector<std::string>> usage_errors = {
      {"--auth-port", "70000"}, {"--health-port=x"}, {"--registration", "maybe"}, {"--data"}, {"--bogus"}, {"publish"},
  };
  for (const auto& args : usage_errors) {
    testing_support::ChildProcess process(QV_DEVHOST_EXE, args, dir / "usage.log");
    EXPECT_EQ(process.wait(), 2) << args[0];
    EXPECT_TRUE(read_file(dir / "usage.log").starts_with("usage: ")) << args[0];
  }

  DevhostProcess first(dir / "data", dir / "log");
  testing_support::ChildProcess second(QV_DEVHOST_EXE,
                                       {"--auth-port", "0", "--health-port", std::to_string(first.health_port),
                                        "--patches-port", "0", "--data", (dir / "data").string()},
                                       dir / "second.log");
  EXPECT_EQ(second.wait(), 1);
  EXPECT_NE(read_file(dir / "second.log").find("cannot listen"), std::string::npos) << read_file(dir / "second.log");

  // Starting afresh over a damaged accounts file would lose every account on the next write.
  write_file(dir / "damaged" / "accounts.json", "{\"accounts\": [");
  testing_support::ChildProcess damaged(
      QV_DEVHOST_EXE,
      {"--auth-port", "0", "--health-port", "0", "--patches-port", "0", "--data", (dir / "damaged").string()},
      dir / "damaged.log");
  EXPECT_EQ(damaged.wait(), 1);
  EXPECT_EQ(read_file(dir / "damaged" / "accounts.json"), "{\"accounts\": [");
}

}  // namespace
}  // namespace qv
