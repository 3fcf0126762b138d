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

// Makes the request's byte ranges fit a body of `length` bytes: ranges that start beyond it are
// dropped, ranges that run past its end are cut at the end. False when no range is left, which
// calls for 416.
bool fit_ranges(const httplib::Request& request, std::size_t length);

enum class RangeRequests { ignored, handled_by_routes };

// Gives `server` what every service shares: one log line per request on the error stream
// (service, method, path and status, never a body), JSON refusals for statuses that carry no
// body of their own, a 500 refusal instead of a crash when a handler throws, a small request
// body limit and short time-outs. With `ignored`, a Range header has no effect (JSON answers are
// always sent whole); with `handled_by_routes` each route calls fit_ranges itself. Refusals are
// always sent whole.
void set_up_service(httplib::Server& server, std::string service_name, RangeRequests ranges);

}  // namespace qv::devhost
