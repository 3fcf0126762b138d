#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/curl_transfer.h"

namespace qv {

// Throws RequestFailure "HTTP {code}: {reason}" ("HTTP {code}" without a reason phrase) unless the final
// status lies in 200-299.
void require_success_status(const CurlTransfer& transfer);

// Whether asking again may bring what `status` refused: the server was busy or failed for a moment
// (408, 429, 5xx).
bool is_passing_refusal(long status);

// The final answer's Content-Length, 0 when it announced none.
std::int64_t announced_length(CurlTransfer& transfer);

// The value of the final answer's header `name` (any letter case), or nothing.
std::optional<std::string> answer_header(CurlTransfer& transfer, const char* name);

// "bytes 100-999/1000": the first and the last byte sent and the whole size (-1 for "*").
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = -1;
};

// The Content-Range `text`; nothing when it cannot be read: numbers that are no whole numbers or no
// int64 holds, a last byte before the first, a whole size not past the last byte.
std::optional<ContentRange> parse_content_range(std::string_view text);

// The final answer's Content-Range; nothing when it has none or one that cannot be read.
std::optional<ContentRange> answered_content_range(CurlTransfer& transfer);

}  // namespace qv
