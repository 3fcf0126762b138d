#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "core/json_text.h"

namespace qv::devhost {

// Sends `body` as a JSON object with the given status.
void reply_json(httplib::Response& response, int status, const Json& body);

// Sends a refusal in the form the launcher reads: {"detail": text}.
void reply_detail(httplib::Response& response, int status, std::string_view detail);

// Gives `server` what every service shares: one log line per request on the error stream
// (service, method, path and status, never a body), JSON refusals for statuses that carry no
// body of their own, a 500 refusal instead of a crash when a handler throws, a small request
// body limit and short time-outs.
void set_up_service(httplib::Server& server, std::string service_name);

}  // namespace qv::devhost
