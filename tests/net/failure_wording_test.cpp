#include "net/failure_wording.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

const std::string kWrongCredentials = "Wrong username or password. Check with the host for your account.";
const std::string kRegistrationOff = "Registration is turned off. Ask the host to create an account for you.";
const std::string kUnreachable =
    "Cannot reach the server. Check the Server address, that the host is online, and that firewall allows TCP "
    "8787/8789/8790 and UDP 8788.";
const std::string kNotFound =
    "File or page not found. If downloading the game failed, ask the host to run publish-game-build and confirm "
    "port 8790 is open.";
const std::string kServerError = "Server error. Tell the host to check Docker logs.";

TEST(FriendlyHttpError, RulesApplyInOrder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP 401: nope", kWrongCredentials},
      {"Token UNAUTHORIZED", kWrongCredentials},
      {"Invalid JSON from http://h/manifest.json: parse error", kWrongCredentials},
      {"HTTP 403: Invalid token", kWrongCredentials},  // a trigger in the detail wins first
      {"HTTP 403: Forbidden", kRegistrationOff},
      {"Disabled: REGISTRATION", kRegistrationOff},
      {"registration is open", "registration is open"},
      {"account disabled", "account disabled"},
      {"Connection failed: Connection refused", kUnreachable},
      {"timed out", kUnreachable},
      {"<urlopen error URLError>", kUnreachable},
      {"HTTP 500: Connection failed upstream", kUnreachable},
      {"HTTP 404: Not Found", kNotFound},
      {"GET http://h:4041/x broke", kNotFound},  // digits match anywhere
      {"HTTP 404: 500 copies", kNotFound},
      {"HTTP 500: boom", kServerError},
      {"HTTP 409: Username taken", "HTTP 409: Username taken"},
      {"", ""},
      {"Password must be at least 6 characters.", "Password must be at least 6 characters."},
      {"Enter the Server address your host gave you.", "Enter the Server address your host gave you."},
  };
  for (const auto& [message, expected] : cases) EXPECT_EQ(friendly_http_error(message), expected) << message;
}

TEST(FriendlyHttpError, WordingTwiceChangesNothing) {
  for (const auto& sentence : {kWrongCredentials, kRegistrationOff, kUnreachable, kNotFound, kServerError}) {
    EXPECT_EQ(friendly_http_error(sentence), sentence);
  }
}

}  // namespace
}  // namespace qv
