#include "net/proxy.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "net/failure_wording.h"
#include "net/http_json.h"
#include "net/request_failure.h"
#include "net/through_a_proxy.h"
#include "support/refused_port.h"
#include "support/scoped_variable.h"

namespace qv {
namespace {

using testing_support::RefusedPort;
using testing_support::ScopedVariable;

TEST(Proxy, UrlsAreCheckedAndTheirPasswordsMasked) {
  const std::string refused =
      "The proxy must be a URL starting with http://, https:// or socks5h:// and naming its host "
      "(http://proxy.example:3128), or empty for none.";
  const std::pair<std::string, std::optional<std::string>> checks[] = {
      {"", std::nullopt},
      {"http://proxy.example:3128", std::nullopt},
      {"https://u:p@proxy.example", std::nullopt},
      {"socks5h://127.0.0.1:1080", std::nullopt},
      {"proxy.example:3128", refused},
      {"ftp://proxy.example", refused},
      {"socks4://proxy.example", refused},
      {"http://", refused},
      {"http://u:p@:80", refused},
      {"http://proxy example", refused},
  };
  for (const auto& [url, problem] : checks) EXPECT_EQ(proxy_problem(url), problem) << url;

  const std::tuple<std::string, std::string, std::string> masks[] = {
      {"http://ana:s3cr:et@proxy:3128/", "http://ana:***@proxy:3128/", "s3cr:et"},
      {"socks5h://ana@proxy:1080", "socks5h://ana@proxy:1080", ""},
      {"http://proxy:3128", "http://proxy:3128", ""},
      {"http://proxy:3128/a@b", "http://proxy:3128/a@b", ""},
  };
  for (const auto& [url, masked, password] : masks) {
    EXPECT_EQ(masked_proxy(url), masked) << url;
    EXPECT_EQ(proxy_password(url), password) << url;
  }
}

TEST_F(ThroughAProxy, EveryRequestGoesThroughTheConfiguredProxy) {
  set_proxy(proxy.url(""));
  EXPECT_EQ(http_json("GET", host.url("/health")), Json::parse(R"({"status":"ok"})"));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests()[0].starts_with("GET " + host.url("/health") + " HTTP/1.1\r\n")) << proxy.requests()[0];

  // "": none, whatever the environment says.
  const ScopedVariable environment("http_proxy", proxy.url("").c_str());
  set_proxy("");
  EXPECT_EQ(http_json("GET", host.url("/health")), Json::parse(R"({"status":"ok"})"));
  EXPECT_EQ(proxy.requests().size(), 1u);
}

// A proxy that does not answer has a sentence of its own, its password masked, never the host's
// wording; the next request tries again.
TEST_F(ThroughAProxy, ADeadProxyIsNamedAndTheNextRequestTriesAgain) {
  const RefusedPort dead;
  const std::string dead_proxy = "http://ana:pw4711@127.0.0.1:" + std::to_string(dead.port());
  set_proxy(dead_proxy);
  try {
    http_json("GET", host.url("/health"), std::nullopt, 2.0);
    ADD_FAILURE() << "no failure";
  } catch (const RequestFailure& failure) {
    EXPECT_EQ(friendly_http_error(failure), "The proxy http://ana:***@127.0.0.1:" + std::to_string(dead.port()) +
                                                " did not answer. Check the proxy setting, or empty it to connect "
                                                "directly.");
    EXPECT_EQ(failure.kind(), FailureKind::unreachable);
  }
  set_proxy(proxy.url(""));
  EXPECT_EQ(http_json("GET", host.url("/health")), Json::parse(R"({"status":"ok"})"));
}

}  // namespace
}  // namespace qv
