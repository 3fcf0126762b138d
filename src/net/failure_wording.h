#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace qv {

// The sentence a player reads for a failure's message. Six ordered rules: wrong credentials (401,
// "invalid", "unauthorized"), registration off (403, "registration" with "disabled"), unreachable
// ("connection failed", "timed out", "urlerror"), not found (404), server error (500), else the
// message unchanged. Wording twice gives the same result as wording once. Never fails.
std::string friendly_http_error(std::string_view message);
// The same for a failure's message; a WordedFailure's message is passed on as it stands.
std::string friendly_http_error(const std::exception& failure);

}  // namespace qv
