#include "core/endpoints.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct AddressCase {
  const char* typed;
  const char* auth_url;
  const char* game_host;
};

class ApplyServerAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(ApplyServerAddress, DerivesEveryEndpointFromTheAddress) {
  const AddressCase& c = GetParam();
  Json record = {{"game_port", 9999}};
  apply_server_address(record, c.typed);
  const std::string host = c.game_host;
  EXPECT_EQ(record.dump(), Json({{"game_port", 9999},
                                 {"auth_url", c.auth_url},
                                 {"game_host", host},
                                 {"game_health_url", "http://" + host + ":8789/health"},
                                 {"patches_url", "http://" + host + ":8790"}})
                               .dump());
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, ApplyServerAddress,
                         testing::Values(AddressCase{"  gamebox  ", "http://gamebox:8787", "gamebox"},
                                         AddressCase{"127.0.0.1", "http://127.0.0.1:8787", "127.0.0.1"},
                                         AddressCase{"gamebox:80", "http://gamebox:8787", "gamebox"},
                                         AddressCase{"gamebox:8789/health", "http://gamebox:8787", "gamebox"},
                                         AddressCase{"http://gamebox", "http://gamebox:8787", "gamebox"},
                                         AddressCase{"http://gamebox///", "http://gamebox:8787", "gamebox"},
                                         AddressCase{"http://gamebox:80", "http://gamebox:80", "gamebox"},
                                         AddressCase{"http://gamebox:80/", "http://gamebox:80", "gamebox"},
                                         AddressCase{"http://gamebox:8789/health", "http://gamebox:8787", "gamebox"},
                                         AddressCase{"http://gamebox/status/health", "http://gamebox:8787", "gamebox"},
                                         AddressCase{"https://gamebox", "https://gamebox:8787", "gamebox"},
                                         AddressCase{"https://gamebox:443", "https://gamebox:443", "gamebox"},
                                         AddressCase{"https://gamebox:443/health", "http://gamebox:8787", "gamebox"},
                                         AddressCase{"http://gamebox:80/api", "http://gamebox:80/api", "gamebox"}));

// Addresses outside the usual forms still give usable endpoints.
INSTANTIATE_TEST_SUITE_P(
    UnusualForms, ApplyServerAddress,
    testing::Values(AddressCase{"HTTP://gamebox", "http://gamebox:8787", "gamebox"},
                    AddressCase{"ftp://gamebox", "http://gamebox:8787", "gamebox"},
                    AddressCase{"httpbox", "http://httpbox:8787", "httpbox"},
                    AddressCase{"http://gamebox/api", "http://gamebox:8787/api", "gamebox"},
                    AddressCase{"gamebox/x:80", "http://gamebox:8787", "gamebox"},
                    AddressCase{"[::1]", "http://[::1]:8787", "[::1]"},
                    AddressCase{"[::1]:9000", "http://[::1]:8787", "[::1]"},
                    AddressCase{"http://[fe80::1]:81/", "http://[fe80::1]:81", "[fe80::1]"},
                    AddressCase{"http://[fe80::1%eth0]", "http://[fe80::1%eth0]:8787", "[fe80::1%eth0]"},
                    // A query, a fragment and a user part are no part of the host.
                    AddressCase{"http://gamebox?x=1", "http://gamebox:8787", "gamebox"},
                    AddressCase{"http://gamebox:81/api?x=1#top", "http://gamebox:81/api", "gamebox"},
                    AddressCase{"gamebox?x=1", "http://gamebox:8787", "gamebox"},
                    AddressCase{"user@gamebox", "http://gamebox:8787", "gamebox"},
                    AddressCase{"https://user:secret@gamebox:8443", "https://gamebox:8443", "gamebox"},
                    AddressCase{"http://gamebox:", "http://gamebox:8787", "gamebox"},
                    AddressCase{"gamebox:abc", "http://gamebox:8787", "gamebox"}));  // a host-form port is dropped

// Addresses that give no usable endpoint leave the record as it was and get a message instead.
TEST(ApplyServerAddressRecord, UnusableAddressesAreRefusedWithAMessage) {
  const std::string message =
      "The Server address must be a host name or IP address, with an optional port from 1 to 65535.";
  for (const char* typed :
       {"http://gamebox:abc", "a b", "http://game box/", "http://[::1", "[::1", "http://gamebox:70000",
        "http://gamebox:0", "http://gamebox:-1", "game\\box", "http://[]", "http://[g::1]", ":80", "http://",
        "http:///x", "http://gamebox:80/my path", "http://gamebox/a\tb", "http://gamebox/x\x7f"}) {
    Json record = {{"auth_url", "keep"}, {"game_port", 7777}};
    const Json before = record;
    apply_server_address(record, typed);
    EXPECT_EQ(record, before) << typed;
    EXPECT_EQ(unusable_server_address(typed), message) << typed;
  }
  for (const char* usable : {"", "  ", "gamebox", "http://gamebox:65535", "[::1]:9000"}) {
    EXPECT_EQ(unusable_server_address(usable), std::nullopt) << usable;
  }
}

TEST(ApplyServerAddressRecord, BlankOrHostlessAddressLeavesTheRecordUntouched) {
  for (const char* typed : {"", "   ", ":80", "http://", "http:///x"}) {
    Json record = {{"auth_url", "keep"}, {"game_port", nullptr}};
    const Json before = record;
    apply_server_address(record, typed);
    EXPECT_EQ(record, before) << typed;
  }
}

TEST(ApplyServerAddressRecord, ChangesAndReturnsTheSameRecord) {
  Json record = Json::object();
  EXPECT_EQ(&apply_server_address(record, "gamebox"), &record);
  EXPECT_EQ(record.dump(), R"({"auth_url":"http://gamebox:8787","game_host":"gamebox","game_port":8788,)"
                           R"("game_health_url":"http://gamebox:8789/health","patches_url":"http://gamebox:8790"})");
}

TEST(ApplyServerAddressRecord, GamePortIsKeptOrDefaulted) {
  const std::vector<std::pair<Json, Json>> cases = {{Json(nullptr), Json(8788)},
                                                    {Json(0), Json(8788)},
                                                    {Json(""), Json(8788)},
                                                    {Json(7777), Json(7777)},
                                                    {Json("7777"), Json(7777)},
                                                    {Json(7777.0), Json(7777)},
                                                    // From a hand-edited file: no port, so the default.
                                                    {Json(-5), Json(8788)},
                                                    {Json(70000), Json(8788)},
                                                    {Json(1e300), Json(8788)},
                                                    {Json(-1e300), Json(8788)},
                                                    {Json(80.5), Json(8788)},
                                                    {Json("-5"), Json(8788)},
                                                    {Json("99999999999999999999"), Json(8788)},
                                                    {Json(true), Json(8788)}};
  for (const auto& [given, expected] : cases) {
    Json record = {{"game_port", given}};
    apply_server_address(record, "gamebox");
    EXPECT_EQ(record["game_port"], expected) << given.dump();
  }
  Json absent = Json::object();
  EXPECT_EQ(apply_server_address(absent, "gamebox")["game_port"], 8788);
}

// The re-derivation runs again on the bare host the field was reduced to: an https auth URL on that
// host keeps its scheme, port and path, so the password never falls back to plain http. Any other
// prior URL, or an address in URL form, is derived afresh.
TEST(ApplyServerAddressRecord, AnHttpsAuthUrlOnTheSameHostSurvivesTheBareHost) {
  struct Case {
    const char* prior_auth;
    const char* typed;
    const char* auth_url;
  };
  const std::vector<Case> cases = {
      {"https://gamebox:8787", "gamebox", "https://gamebox:8787"},
      {"https://gamebox:9443/api", " GameBox ", "https://gamebox:9443/api"},
      {"https://gamebox:9443", "gamebox:80", "https://gamebox:9443"},
      {"https://[::1]:9443", "[::1]", "https://[::1]:9443"},
      {"https://otherbox:9443", "gamebox", "http://gamebox:8787"},
      {"http://gamebox:9000", "gamebox", "http://gamebox:8787"},
      {"https://gamebox:9443", "http://gamebox", "http://gamebox:8787"},
      {"https://gamebox:9443", "https://gamebox", "https://gamebox:8787"},
      {"https://gamebox:9443", "gamebox:8789/health", "https://gamebox:9443"},
      {"https://gamebox:9443/my path", "gamebox", "http://gamebox:8787"},
  };
  for (const auto& c : cases) {
    Json record = {{"auth_url", c.prior_auth}};
    apply_server_address(record, c.typed);
    EXPECT_EQ(record["auth_url"], c.auth_url) << c.prior_auth << " then " << c.typed;
  }
  // Typed in URL form, then derived again from what the field then holds.
  Json record = Json::object();
  apply_server_address(record, "https://gamebox:9443/");
  apply_server_address(record, record["game_host"].get<std::string>());
  EXPECT_EQ(record["auth_url"], "https://gamebox:9443");
}

TEST(HostFromAuthUrl, TakesTheHostPart) {
  const std::vector<std::pair<const char*, const char*>> cases = {{"", "127.0.0.1"},
                                                                  {"   ", "127.0.0.1"},
                                                                  {"https://gamebox", "gamebox"},
                                                                  {"http://gamebox:80/x", "gamebox"},
                                                                  {"gamebox:80/y", "gamebox"},
                                                                  {"http://[::1]:8787", "[::1]"}};
  for (const auto& [url, host] : cases) EXPECT_EQ(host_from_auth_url(url), host) << url;
}

}  // namespace
}  // namespace qv
