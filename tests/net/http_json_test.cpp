#include "net/http_json.h"

#include <gtest/gtest.h>

#include "support/failure_of.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/errors.h"
#include "net/redirect_rule.h"
#include "net/request_failure.h"
#include "support/raw_http_server.h"
#include "support/refused_port.h"
#include "support/test_server.h"

namespace qv {
namespace {

using testing_support::RawHttpServer;
using testing_support::refused_url;
using testing_support::Socket;
using testing_support::TestServer;

// Wide apart, so that a loaded machine neither stretches a steady pause into a stall nor the reverse.
constexpr double SHORT_TIMEOUT = 0.8;
constexpr auto STALL = std::chrono::milliseconds(2500);

// What the server saw of the last request.
struct Seen {
  // The handler writes on a server thread while the test reads on its own, so both hold this lock.
  std::mutex lock;
  std::string method, body, accept, content_type;
  bool has_content_type = false;
};

// The failure text of a call that must fail with qv::Failure.
using testing_support::failure_of;

void answer(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

TEST(HttpJson, SendsThePayloadAsOneLineAsciiJson) {
  Seen seen;
  TestServer server([&](httplib::Server& http) {
    const auto record = [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard guard(seen.lock);
      seen.method = req.method;
      seen.body = req.body;
      seen.accept = req.get_header_value("Accept");
      seen.has_content_type = req.has_header("Content-Type");
      seen.content_type = req.get_header_value("Content-Type");
      answer(res, 200, R"({"ok": true})");
    };
    http.Get("/x", record);
    http.Post("/x", record);
  });
  struct Case {
    std::string method;
    std::optional<Json> payload;
    std::string body;  // as sent; no Content-Type when empty
  };
  const std::vector<Case> cases = {
      {"GET", std::nullopt, ""},
      {"POST", std::nullopt, ""},  // a POST without payload sends no body either
      {"POST", Json::object(), "{}"},
      {"POST",
       Json{{"username", "J\xC3\xB6rg"},
            {"password",
             "\xE2\x82\xAC"
             "1"}},
       R"({"username": "J\u00f6rg", "password": "\u20ac1"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_json(c.method, server.url("/x"), c.payload, 2.0), Json({{"ok", true}}));
    std::lock_guard guard(seen.lock);
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.body, c.body);
    EXPECT_EQ(seen.accept, "application/json");
    // The header depends on whether there is a payload, not on the method: a POST without one
    // sends no Content-Type, while an empty object does.
    EXPECT_EQ(seen.has_content_type, c.payload.has_value()) << c.body;
    if (c.payload) {
      EXPECT_EQ(seen.content_type, "application/json");
    }
  }
}

TEST(HttpJson, DecodesSuccessBodies) {
  // An empty body, one of blanks only and one holding just a byte order mark all count as an empty
  // object, not as a parse error. A mark in front of real JSON is skipped.
  const std::vector<std::tuple<int, std::string, Json>> cases = {
      {200, "", Json::object()},
      {204, "", Json::object()},
      {200, "  \r\n", Json::object()},
      {200, "\xEF\xBB\xBF", Json::object()},
      {200, "\xEF\xBB\xBF{\"version\": \"1.2\"}", Json{{"version", "1.2"}}},
      {201, R"({"b": 1, "a": 2})", Json{{"b", 1}, {"a", 2}}},
  };
  for (const auto& [status, body, expected] : cases) {
    // Copied into the handlers: lambdas of clang 14 cannot capture structured bindings.
    TestServer server([status = status, body = body](httplib::Server& http) {
      http.Get("/", [status, body](const httplib::Request&, httplib::Response& res) { answer(res, status, body); });
    });
    const Json result = http_json("GET", server.url("/"), std::nullopt, 2.0);
    EXPECT_EQ(result, expected) << body;
    // The comparison of the dumped text catches members that come back sorted, with "a" ahead of
    // "b".
    EXPECT_EQ(result.dump(), expected.dump()) << "key order kept";
  }
}

TEST(HttpJson, WordsEachFailure) {
  TestServer server([](httplib::Server& http) {
    http.Get("/denied", [](const httplib::Request&, httplib::Response& res) {
      answer(res, 401, R"({"detail": "Invalid credentials"})");
    });
    http.Get("/html", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("<h1>Oops</h1>\n", "text/html");
    });
    http.Get("/not-json", [](const httplib::Request&, httplib::Response& res) { answer(res, 200, "nope"); });
    http.Get("/array", [](const httplib::Request&, httplib::Response& res) { answer(res, 200, "[1, 2]"); });
    http.Get("/number", [](const httplib::Request&, httplib::Response& res) { answer(res, 200, "7"); });
  });
  // A JSON refusal is worded by its "detail" member. Other bodies are used as they are, less the
  // newline at the end.
  EXPECT_EQ(failure_of([&] { http_json("GET", server.url("/denied")); }), "HTTP 401: Invalid credentials");
  EXPECT_EQ(failure_of([&] { http_json("GET", server.url("/html")); }), "HTTP 500: <h1>Oops</h1>");
  // No handler here sets the page for this path, so only the ten characters of the prefix are
  // compared.
  EXPECT_EQ(failure_of([&] { http_json("GET", server.url("/missing")); }).substr(0, 10), "HTTP 404: ");

  const std::string invalid = failure_of([&] { http_json("GET", server.url("/not-json")); });
  EXPECT_EQ(invalid.rfind("Invalid JSON from " + server.url("/not-json") + ": [json.exception.parse_error", 0), 0u)
      << invalid;
  EXPECT_EQ(failure_of([&] { http_json("GET", server.url("/array")); }),
            "Unexpected answer from " + server.url("/array") + ": expected a JSON object, got array");
  EXPECT_EQ(failure_of([&] { http_json("GET", server.url("/number")); }),
            "Unexpected answer from " + server.url("/number") + ": expected a JSON object, got number");

  // What the server or the connection did is a request failure, which the failure wording reads; an
  // answer the launcher cannot use is a failure of its own, shown as it stands.
  const auto is_request_failure = [](const std::string& url) {
    // The narrower type has to be caught first, or the Failure handler would take request failures
    // as well and the lambda would return false for them.
    try {
      http_json("GET", url, std::nullopt, 2.0);
    } catch (const RequestFailure&) {
      return true;
    } catch (const Failure&) {
      return false;
    }
    ADD_FAILURE() << "no failure from " << url;
    return false;
  };
  for (const std::string path : {"/denied", "/html", "/missing", "/not-json"}) {
    EXPECT_TRUE(is_request_failure(server.url(path))) << path;
  }
  EXPECT_TRUE(is_request_failure(refused_url()));
  for (const std::string path : {"/array", "/number"}) EXPECT_FALSE(is_request_failure(server.url(path))) << path;
}

// A body is read into memory whole, so its size is bounded; a refusal keeps its status and the
// first part of its page as the detail.
TEST(HttpJson, OversizedBodiesAreCutOff) {
  // The wrapping adds nine bytes to the filler, so the body is just over the limit.
  const std::string huge = "{\"a\": \"" + std::string(MAX_JSON_BODY_BYTES, 'x') + "\"}";
  TestServer server([&](httplib::Server& http) {
    http.Get("/ok", [&](const httplib::Request&, httplib::Response& res) { answer(res, 200, huge); });
    http.Get("/refused", [&](const httplib::Request&, httplib::Response& res) { answer(res, 502, huge); });
    // At 200000 bytes this body is well within the size limit, so it is the nesting that gets it
    // refused.
    http.Get("/deep", [&](const httplib::Request&, httplib::Response& res) {
      answer(res, 200, std::string(100000, '[') + std::string(100000, ']'));
    });
  });
  EXPECT_EQ(failure_of([&] { http_json("GET", server.url("/ok"), std::nullopt, 5.0); }),
            "The server's answer is too large (more than 4 MiB).");
  const std::string refused = failure_of([&] { http_json("GET", server.url("/refused"), std::nullopt, 5.0); });
  // EXPECT_TRUE with a short excerpt is used because EXPECT_EQ would print both strings, megabytes
  // each, on a mismatch.
  EXPECT_TRUE(refused == "HTTP 502: " + huge.substr(0, MAX_JSON_BODY_BYTES)) << refused.substr(0, 40);
  EXPECT_EQ(failure_of([&] { http_json("GET", server.url("/deep"), std::nullopt, 5.0); }),
            "Invalid JSON from " + server.url("/deep") + ": The JSON text nests deeper than 256 levels.");
}

TEST(HttpJson, SuccessBodyThatIsNotUtf8FailsAsTextDecoding) {
  TestServer server([](httplib::Server& http) {
    // The byte FF cannot occur in UTF-8. The error must be TextDecodingError, a type that the
    // friendly wording leaves alone, and not an "Invalid JSON" request failure.
    http.Get("/", [](const httplib::Request&, httplib::Response& res) { answer(res, 200, "{\"a\": \"\xFF\"}"); });
  });
  EXPECT_THROW(http_json("GET", server.url("/")), TextDecodingError);
}

TEST(HttpJson, FollowsRedirects) {
  TestServer server([](httplib::Server& http) {
    http.Get("/old", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/new");
      // The redirect carries a body of its own. If it were kept, "moved" would stand in front of
      // the final JSON and break the parse.
      res.set_content("moved", "text/plain");
    });
    http.Get("/new", [](const httplib::Request&, httplib::Response& res) { answer(res, 200, R"({"at": "new"})"); });
  });
  EXPECT_EQ(http_json("GET", server.url("/old")), Json({{"at", "new"}}));
}

// The password goes where the player pointed and nowhere else: a 307 or 308 from the auth service
// to another port is not followed, so no second server ever sees the user name and password.
TEST(PostCredentials, FollowsNoRedirectToAnotherOrigin) {
  std::mutex lock;
  int elsewhere_posts = 0;
  TestServer elsewhere([&](httplib::Server& http) {
    http.Post("/login", [&](const httplib::Request&, httplib::Response& res) {
      std::lock_guard guard(lock);
      ++elsewhere_posts;
      answer(res, 200, R"({"access_token":"t","username":"u"})");
    });
  });
  for (const int code : {301, 302, 303, 307, 308}) {
    TestServer server([&](httplib::Server& http) {
      http.Post("/login", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(elsewhere.url("/login"), code);
      });
      http.Post("/moved", [](const httplib::Request& req, httplib::Response& res) { answer(res, 200, req.body); });
      http.Post("/here", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/moved", 307); });
    });
    const Json credentials = {{"username", "u"}, {"password", "pw"}};
    const std::string text = failure_of([&] { post_credentials(server.url("/login"), credentials, 2.0, nullptr); });
    EXPECT_TRUE(text.starts_with(
        "The sign-in was sent on to another server (http://127.0.0.1:" + std::to_string(elsewhere.port()) + ")"))
        << code << ": " << text;
    // Within the same server a redirect is followed, with the body again.
    EXPECT_EQ(post_credentials(server.url("/here"), credentials, 2.0, nullptr), credentials) << code;
  }
  std::lock_guard guard(lock);
  EXPECT_EQ(elsewhere_posts, 0);
}

TEST(HttpJson, FollowsARedirectToAnotherOriginWhenNoPasswordGoes) {
  TestServer elsewhere([](httplib::Server& http) {
    http.Get("/health", [](const httplib::Request&, httplib::Response& res) { answer(res, 200, R"({"at":"there"})"); });
  });
  TestServer server([&](httplib::Server& http) {
    http.Get("/health",
             [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(elsewhere.url("/health")); });
  });
  EXPECT_EQ(http_json("GET", server.url("/health")), Json({{"at", "there"}}));
}

TEST(RedirectRefusal, NeverFromHttpsToHttpAndTheSignInKeepsToItsOrigin) {
  struct Case {
    const char* from;
    const char* to;
    RedirectScope scope;
    const char* refusal_start;  // nullptr: followed
  };
  const char* insecure = "The server sent the request on from its secure (https) address to an insecure (http) one, ";
  const char* elsewhere = "The sign-in was sent on to another server (";
  const std::vector<Case> cases = {
      {"https://a.example:8787/login", "http://a.example:8787/login", RedirectScope::any_origin, insecure},
      {"https://a.example/x", "http://b.example/x", RedirectScope::any_origin, insecure},
      {"https://a.example:8787/login", "http://a.example:8787/login", RedirectScope::same_origin, insecure},
      {"http://a.example/x", "https://b.example/x", RedirectScope::any_origin, nullptr},
      {"https://a.example/x", "https://b.example/x", RedirectScope::any_origin, nullptr},
      {"http://a.example:8787/login", "http://a.example:8788/login", RedirectScope::same_origin, elsewhere},
      {"http://a.example:8787/login", "http://b.example:8787/login", RedirectScope::same_origin, elsewhere},
      {"http://a.example:8787/login", "https://a.example:8787/login", RedirectScope::same_origin, elsewhere},
      {"http://a.example:8787/login", "http://A.Example:8787/v2/login", RedirectScope::same_origin, nullptr},
      {"https://a.example/login", "https://a.example:443/v2", RedirectScope::same_origin, nullptr},
  };
  for (const auto& c : cases) {
    const auto refusal = redirect_refusal(c.from, c.from, c.to, c.scope);
    if (c.refusal_start == nullptr) {
      EXPECT_FALSE(refusal) << c.from << " -> " << c.to << ": " << refusal.value_or("");
    } else {
      ASSERT_TRUE(refusal) << c.from << " -> " << c.to;
      EXPECT_TRUE(refusal->starts_with(c.refusal_start)) << *refusal;
    }
  }
  // The origin that counts is the first URL's, however many hops within it came before.
  EXPECT_TRUE(redirect_refusal("http://a.example/login", "http://a.example/v2", "http://b.example/login",
                               RedirectScope::same_origin));
  EXPECT_EQ(resolve_location("http://a.example:81/x/login", "../v2?q"), "http://a.example:81/v2?q");
}

TEST(HttpJson, TransportFailures) {
  const std::string refused = failure_of([] { http_json("GET", refused_url(), std::nullopt, 2.0); });
  EXPECT_EQ(refused.rfind("Connection failed: ", 0), 0u) << refused;
  // A scheme libcurl is not allowed to speak is a transport failure too.
  const std::string ftp = failure_of([] { http_json("GET", "ftp://127.0.0.1:1/x", std::nullopt, 2.0); });
  EXPECT_EQ(ftp.rfind("Connection failed: ", 0), 0u) << ftp;
  // URLs refused before connecting keep libcurl's own message.
  for (const std::string url : {"127.0.0.1:1/manifest.json", "http://exa mple.com/"}) {
    // The first URL has no scheme and the second has a blank in its host name. Neither gets as far
    // as a connection, so the prefix must be absent.
    const std::string text = failure_of([&] { http_json("GET", url, std::nullopt, 2.0); });
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("Connection failed"), std::string::npos) << text;
  }
}

TEST(HttpJson, TimeOutBoundsEachWaitNotTheWholeExchange) {
  TestServer server([](httplib::Server& http) {
    http.Get("/silent", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(STALL);
      answer(res, 200, "{}");
    });
    http.Get("/stalls-midway", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
        sink.write("{", 1);
        std::this_thread::sleep_for(STALL);
        sink.write("}", 1);
        sink.done();
        return true;
      });
    });
    http.Get("/slow-but-steady", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
        for (const char* piece : {"{", "\"a\"", ":", " ", "1", "}"}) {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          sink.write(piece, std::strlen(piece));
        }
        sink.done();
        return true;
      });
    });
  });
  EXPECT_EQ(failure_of([&] { http_json("GET", server.url("/silent"), std::nullopt, SHORT_TIMEOUT); }),
            "Connection failed: timed out");
  EXPECT_EQ(failure_of([&] { http_json("GET", server.url("/stalls-midway"), std::nullopt, SHORT_TIMEOUT); }),
            "Transfer interrupted: timed out");
  // 1.2 s in all, but never 0.8 s without data.
  EXPECT_EQ(http_json("GET", server.url("/slow-but-steady"), std::nullopt, SHORT_TIMEOUT), Json({{"a", 1}}));
}

TEST(HttpJson, BodyCutShortIsPassedOnAsInterrupted) {
  TestServer server([](httplib::Server& http) {
    http.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
        // The seven bytes are also incomplete JSON. The short length has to be noticed before
        // parsing, or the failure would read "Invalid JSON".
        sink.write("{\"a\": 1", 7);
        return false;  // closes the connection 93 bytes early
      });
    });
  });
  const std::string text = failure_of([&] { http_json("GET", server.url("/"), std::nullopt, 2.0); });
  EXPECT_EQ(text.rfind("Transfer interrupted: ", 0), 0u) << text;
}

// The host answered all along, however little of its answer came: the failure says the line was
// slow, never that nothing answered, and is not of the kind of a host that cannot be reached.
TEST(HttpJson, AServerTricklingItsAnswerMeetsTheWholeExchangesDeadline) {
  struct Case {
    const char* what;
    std::string head;  // sent at once
    char trickled;     // then one of these every 200 ms, never a stall
  };
  const std::vector<Case> cases = {
      // libcurl holds a header line until it ends: no byte of these reaches a callback.
      {"the status line", "HTTP/1.1 2", '0'},
      {"a header line", "HTTP/1.1 200 OK\r\nX-Slow: ", 'a'},
      {"the body", "HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n", ' '},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawHttpServer server([&](RawHttpServer& self, Socket socket, int, const std::string&) {
      if (!RawHttpServer::send_all(socket, c.head)) return;
      for (int i = 0; i < 200 && !self.stopping(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!RawHttpServer::send_all(socket, std::string(1, c.trickled))) return;
      }
    });
    try {
      http_json("GET", server.url("/"), std::nullopt, SHORT_TIMEOUT);
      ADD_FAILURE() << "no failure";
    } catch (const RequestFailure& failure) {
      EXPECT_STREQ(failure.what(), "Transfer interrupted: the host is sending very slowly");
      EXPECT_EQ(failure.kind(), FailureKind::other);
    }
  }
}

TEST(HttpJson, StopsWhenCancelledWhileTheServerSaysNothing) {
  RawHttpServer server([](RawHttpServer& self, Socket, int, const std::string&) {
    for (int i = 0; i < 400 && !self.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  CancelFlag cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  EXPECT_THROW(http_json("GET", server.url("/"), std::nullopt, 60.0, &cancel), Cancelled);
  canceller.join();
}

}  // namespace
}  // namespace qv
