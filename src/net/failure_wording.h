#pragma once

#include <exception>
#include <string>

namespace qv {

// The sentence a player reads for `failure`.
//
// A RequestFailure's message goes through six ordered rules: wrong credentials (401, "invalid",
// "unauthorized"), registration off (403, "registration" with "disabled"), unreachable ("connection
// failed", "timed out", "urlerror"), not found (404), server error (500), else the message
// unchanged. Every other failure is the launcher's own sentence, passed on as it stands: the folder,
// entry or file it names may hold "404" or "invalid" without any server having said so.
//
// Wording twice gives the same result as wording once. Never fails.
std::string friendly_http_error(const std::exception& failure);

}  // namespace qv
