#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/curl_transfer.h"

namespace qv {

// Throws RequestFailure "HTTP {code}: {reason}" ("HTTP {code}" without a reason phrase) unless the final
// status lies in 200-299.
void require_success_status(const CurlTransfer& transfer);

// The final answer's Content-Length, 0 when it announced none.
std::int64_t announced_length(CurlTransfer& transfer);

// The value of the final answer's header `name` (any letter case), or nothing.
std::optional<std::string> answer_header(CurlTransfer& transfer, const char* name);

}  // namespace qv
