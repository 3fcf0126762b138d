#include "net/failure_wording.h"

#include <string_view>

#include "core/text.h"
#include "net/request_failure.h"

namespace qv {
namespace {

std::string request_wording(std::string_view message) {
  const std::string lower = ascii_lower(message);
  // The first match wins, and digits count wherever they stand in the message. No sentence
  // returned by these rules may hold a trigger of another rule, or wording it a second time would
  // change it.
  if (contains(message, "401") || contains(lower, "invalid") || contains(lower, "unauthorized")) {
    return "Wrong username or password. Check with the host for your account.";
  }
  if (contains(message, "403") || (contains(lower, "registration") && contains(lower, "disabled"))) {
    return "Registration is turned off. Ask the host to create an account for you.";
  }
  if (contains(lower, "connection failed") || contains(lower, "timed out") || contains(lower, "urlerror")) {
    return "Cannot reach the server. Check the Server address, that the host is online, and that firewall allows "
           "TCP 8787/8789/8790 and UDP 8788.";
  }
  if (contains(message, "404")) {
    return "File or page not found. If downloading the game failed, ask the host to run publish-game-build and "
           "confirm port 8790 is open.";
  }
  if (contains(message, "500")) return "Server error. Tell the host to check Docker logs.";
  return std::string(message);
}

}  // namespace

std::string friendly_http_error(const std::exception& failure) {
  if (const auto* request = dynamic_cast<const RequestFailure*>(&failure); request != nullptr && !request->worded()) {
    return request_wording(failure.what());
  }
  return failure.what();
}

}  // namespace qv
