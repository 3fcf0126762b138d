#include "net/proxy.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "net/failure_wording.h"
#include "net/http_json.h"
#include "net/request_failure.h"
#include "net/through_a_proxy.h"
#include "support/raw_http_server.h"
#include "support/refused_port.h"
#include "support/scoped_variable.h"
#include "support/test_socket.h"

namespace qv {
namespace {

using testing_support::RawHttpServer;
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
    EXPECT_EQ(friendly_http_error(failure),
              "The proxy http://ana:***@127.0.0.1:" + std::to_string(dead.port()) +
                  " did not answer. Check the proxy setting, or set it to none to connect "
                  "directly.");
    EXPECT_EQ(failure.kind(), FailureKind::unreachable);
  }
  set_proxy(proxy.url(""));
  EXPECT_EQ(http_json("GET", host.url("/health")), Json::parse(R"({"status":"ok"})"));
}

// An https request asks the proxy for a tunnel (CONNECT) to the host's authority and speaks TLS
// through it. A proxy that refuses the tunnel has a sentence of its own, never the host's wording,
// and the next request asks it again.
TEST_F(ThroughAProxy, AnHttpsRequestTunnelsThroughConnectAndARefusedTunnelIsTheProxysSentence) {
  std::atomic<bool> refuse{true};
  std::string through_tunnel;
  std::mutex through_mutex;
  RawHttpServer tunnel{[&](RawHttpServer&, testing_support::Socket socket, int, const std::string&) {
    if (refuse) {
      RawHttpServer::send_all(socket, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    RawHttpServer::send_all(socket, "HTTP/1.1 200 Connection established\r\n\r\n");
    char buffer[512];
    if (!testing_support::socket_readable(socket, 10000)) return;
    const long got = testing_support::receive_some(socket, buffer, sizeof buffer);
    std::lock_guard lock(through_mutex);
    if (got > 0) through_tunnel.assign(buffer, static_cast<std::size_t>(got));
  }};
  const std::string tunnel_url = "http://ana:pw4711@127.0.0.1:" + tunnel.url("").substr(17);
  set_proxy(tunnel_url);
  const std::string target = "https://127.0.0.1:" + host.url("").substr(17) + "/health";
  const std::string sentence = "The proxy " + masked_proxy(tunnel_url) +
                               " refused to connect to the host (HTTP 403). Check the proxy setting, or set it to "
                               "none to connect directly.";
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      http_json("GET", target, std::nullopt, 5.0);
      ADD_FAILURE() << "no failure";
    } catch (const RequestFailure& failure) {
      EXPECT_EQ(friendly_http_error(failure), sentence);
      EXPECT_EQ(failure.kind(), FailureKind::unreachable);
    }
  }
  ASSERT_EQ(tunnel.requests().size(), 2u);
  const std::string authority = host.url("").substr(7);
  EXPECT_TRUE(tunnel.requests()[1].starts_with("CONNECT " + authority + " HTTP/1.1\r\n")) << tunnel.requests()[1];

  // Let through, the tunnel carries the request's TLS: its first record is a handshake. The host
  // behind it speaks no TLS here, so the request fails, in the host's wording, not the proxy's.
  refuse = false;
  try {
    http_json("GET", target, std::nullopt, 5.0);
    ADD_FAILURE() << "no failure";
  } catch (const RequestFailure& failure) {
    EXPECT_FALSE(friendly_http_error(failure).starts_with("The proxy ")) << friendly_http_error(failure);
  }
  std::lock_guard lock(through_mutex);
  ASSERT_FALSE(through_tunnel.empty());
  EXPECT_EQ(through_tunnel[0], '\x16');
}

// A SOCKS5 proxy of the test's own: no authentication, CONNECT by name (socks5h: the proxy resolves
// the host) or by IPv4 address, then the bytes relayed both ways. With `refuse`, every CONNECT is
// answered "connection not allowed".
class Socks5Proxy {
 public:
  Socks5Proxy() {
    listener_ = testing_support::listen_on_loopback(port_, 8);
    if (listener_ == testing_support::NO_SOCKET) throw std::runtime_error("the SOCKS5 proxy cannot listen");
    thread_ = std::thread([this] { serve(); });
  }
  ~Socks5Proxy() {
    stopping_ = true;
    thread_.join();
    testing_support::close_socket(listener_);
  }
  Socks5Proxy(const Socks5Proxy&) = delete;
  Socks5Proxy& operator=(const Socks5Proxy&) = delete;

  std::string url() const { return "socks5h://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> hosts_asked() const {
    std::lock_guard lock(mutex_);
    return hosts_;
  }
  std::atomic<bool> refuse{false};

 private:
  // Exactly `size` bytes, or "" once the client has gone or gone quiet.
  std::string read_exactly(testing_support::Socket socket, std::size_t size) const {
    std::string bytes;
    char buffer[256];
    while (bytes.size() < size && testing_support::socket_readable(socket, 5000)) {
      const long got = testing_support::receive_some(socket, buffer, std::min(sizeof buffer, size - bytes.size()));
      if (got <= 0) return "";
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes.size() == size ? bytes : "";
  }

  void serve() {
    while (!stopping_) {
      if (!testing_support::socket_readable(listener_, 50)) continue;
      const testing_support::Socket client = ::accept(listener_, nullptr, nullptr);
      if (client == testing_support::NO_SOCKET) continue;
      serve_one(client);
      testing_support::close_socket(client);
    }
  }

  void serve_one(testing_support::Socket client) {
    const std::string greeting = read_exactly(client, 2);
    if (greeting.size() != 2 || greeting[0] != 5) return;
    read_exactly(client, static_cast<unsigned char>(greeting[1]));
    testing_support::send_all(client, std::string("\x05\x00", 2));
    const std::string head = read_exactly(client, 4);
    if (head.size() != 4 || head[1] != 1) return;
    std::string host;
    if (head[3] == 3) {
      const std::string length = read_exactly(client, 1);
      if (length.empty()) return;
      host = read_exactly(client, static_cast<unsigned char>(length[0]));
    } else if (head[3] == 1) {
      const std::string ip = read_exactly(client, 4);
      if (ip.empty()) return;
      host = std::to_string(static_cast<unsigned char>(ip[0])) + "." +
             std::to_string(static_cast<unsigned char>(ip[1])) + "." +
             std::to_string(static_cast<unsigned char>(ip[2])) + "." +
             std::to_string(static_cast<unsigned char>(ip[3]));
    } else {
      return;
    }
    const std::string port_bytes = read_exactly(client, 2);
    if (port_bytes.empty()) return;
    const int port = static_cast<unsigned char>(port_bytes[0]) * 256 + static_cast<unsigned char>(port_bytes[1]);
    {
      std::lock_guard lock(mutex_);
      hosts_.push_back(host);
    }
    const std::string reply_tail("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
    if (refuse || (host != "localhost" && host != "127.0.0.1")) {
      testing_support::send_all(client, std::string("\x05\x02", 2) + reply_tail);
      return;
    }
    const testing_support::Socket upstream = testing_support::open_tcp_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      testing_support::send_all(client, std::string("\x05\x05", 2) + reply_tail);
      testing_support::close_socket(upstream);
      return;
    }
    testing_support::send_all(client, std::string("\x05\x00", 2) + reply_tail);
    relay(client, upstream);
    testing_support::close_socket(upstream);
  }

  void relay(testing_support::Socket a, testing_support::Socket b) const {
    char buffer[4096];
    while (!stopping_) {
      for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
        if (!testing_support::socket_readable(from, 5)) continue;
        const long got = testing_support::receive_some(from, buffer, sizeof buffer);
        if (got <= 0 || !testing_support::send_all(to, std::string_view(buffer, static_cast<std::size_t>(got)))) {
          return;
        }
      }
    }
  }

  testing_support::Socket listener_ = testing_support::NO_SOCKET;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> hosts_;
  std::thread thread_;
};

// Through socks5h:// the proxy is handed the host's name, not an address looked up here; one that
// refuses the connection has the proxy's sentence, and the next request asks it again.
TEST_F(ThroughAProxy, Socks5hHandsTheProxyTheHostsNameAndARefusalIsTheProxysSentence) {
  Socks5Proxy socks;
  set_proxy(socks.url());
  const std::string by_name = "http://localhost:" + host.url("").substr(17) + "/health";
  EXPECT_EQ(http_json("GET", by_name, std::nullopt, 5.0), Json::parse(R"({"status":"ok"})"));
  EXPECT_EQ(socks.hosts_asked(), std::vector<std::string>{"localhost"});

  socks.refuse = true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      http_json("GET", by_name, std::nullopt, 5.0);
      ADD_FAILURE() << "no failure";
    } catch (const RequestFailure& failure) {
      EXPECT_EQ(friendly_http_error(failure), "The proxy " + socks.url() +
                                                  " did not answer. Check the proxy setting, or set it to none to "
                                                  "connect directly.");
    }
  }
  EXPECT_EQ(socks.hosts_asked().size(), 3u);
  socks.refuse = false;
  EXPECT_EQ(http_json("GET", by_name, std::nullopt, 5.0), Json::parse(R"({"status":"ok"})"));
}

}  // namespace
}  // namespace qv
