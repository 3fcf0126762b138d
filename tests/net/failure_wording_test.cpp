#include "net/failure_wording.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "net/request_failure.h"

namespace qv {
namespace {

const std::string WRONG_CREDENTIALS = "Wrong username or password. Check with the host for your account.";
const std::string REGISTRATION_OFF = "Registration is turned off. Ask the host to create an account for you.";
const std::string UNREACHABLE =
    "Cannot reach the server. Check the Server address, that the host is online, and that firewall allows TCP "
    "8787/8789/8790 and UDP 8788.";
const std::string NOT_FOUND =
    "File or page not found. If downloading the game failed, ask the host to run publish-game-build and confirm "
    "port 8790 is open.";
const std::string SERVER_ERROR = "Server error. Tell the host to check Docker logs.";

TEST(FriendlyHttpError, RulesApplyInOrderToRequestFailures) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP 401: nope", WRONG_CREDENTIALS},
      {"Token UNAUTHORIZED", WRONG_CREDENTIALS},
      {"Invalid JSON from http://h/manifest.json: parse error", WRONG_CREDENTIALS},
      {"HTTP 403: Invalid token", WRONG_CREDENTIALS},  // a trigger in the detail wins first
      {"HTTP 403: Forbidden", REGISTRATION_OFF},
      {"Disabled: REGISTRATION", REGISTRATION_OFF},
      {"registration is open", "registration is open"},
      {"account disabled", "account disabled"},
      {"Connection failed: Connection refused", UNREACHABLE},
      {"timed out", UNREACHABLE},
      {"<urlopen error URLError>", UNREACHABLE},
      {"HTTP 500: Connection failed upstream", UNREACHABLE},
      {"HTTP 404: Not Found", NOT_FOUND},
      {"GET http://h:4041/x broke", NOT_FOUND},  // digits match anywhere
      {"HTTP 404: 500 copies", NOT_FOUND},
      {"HTTP 500: boom", SERVER_ERROR},
      {"HTTP 409: Username taken", "HTTP 409: Username taken"},
      {"", ""},
      {"Password must be at least 6 characters.", "Password must be at least 6 characters."},
      {"Enter the Server address your host gave you.", "Enter the Server address your host gave you."},
  };
  for (const auto& [message, expected] : cases) {
    EXPECT_EQ(friendly_http_error(RequestFailure(message)), expected) << message;
  }
}

// The launcher's own failures name folders, files, archive entries and sizes; a "401" or an
// "invalid" there says nothing about the server or the player's password.
TEST(FriendlyHttpError, EveryOtherFailurePassesUnchanged) {
  // Nearly all of these hold a trigger, such as the 401 in pak401 or in 4015000, and would be
  // reworded if they arrived as a RequestFailure.
  const std::vector<std::string> messages = {
      "Cannot extract Content/Paks/pak401.pak: No space left on device",
      "Unsafe path in zip: ../tex_404.png",
      "Cannot write /home/p/games/build-500/config.json: Permission denied",
      "Not enough disk space in /mnt/d/Game: 403.0 MB needed, 12.0 MB free.",
      "The server sent more than the build's size (4015000 bytes), so the download was stopped.",
      "Game port must be a whole number from 1 to 65535.",
      "Invalid registration disabled timed out connection failed",
      "",
  };
  for (const auto& message : messages) {
    EXPECT_EQ(friendly_http_error(Failure(message)), message);
    EXPECT_EQ(friendly_http_error(TextDecodingError(message)), message);
    EXPECT_EQ(friendly_http_error(std::runtime_error(message)), message);
  }
}

TEST(FriendlyHttpError, WordingTwiceChangesNothing) {
  for (const auto& sentence : {WRONG_CREDENTIALS, REGISTRATION_OFF, UNREACHABLE, NOT_FOUND, SERVER_ERROR}) {
    EXPECT_EQ(friendly_http_error(RequestFailure(sentence)), sentence);
    EXPECT_EQ(friendly_http_error(Failure(sentence)), sentence);
  }
}

}  // namespace
}  // namespace qv
