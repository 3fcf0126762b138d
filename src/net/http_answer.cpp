/*
 * Reads the status and headers of an exchange that a CurlTransfer has already run, so these
 * functions belong after perform(). Header text that cannot be read comes back as nothing, while a
 * status outside the success range becomes a RequestFailure.
 */
#include "net/http_answer.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "net/request_failure.h"

namespace qv {
namespace {

std::optional<std::int64_t> whole_number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters ("12x"), empty text, overflow and a minus sign all end here.
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

// For "bytes 100-999/1000" the prefix goes first, which puts the dash at 3 and the slash at 7, so
// the pieces are "100", "999" and "1000".
std::optional<ContentRange> parse_content_range(std::string_view text) {
  if (!text.starts_with("bytes ")) return std::nullopt;
  text.remove_prefix(6);
  const auto dash = text.find('-');
  const auto slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const auto first = whole_number(text.substr(0, dash));
  const auto last = whole_number(text.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  const std::string_view total = text.substr(slash + 1);
  // -1 cannot be mistaken for a size that was sent, since whole_number refuses negatives.
  if (total == "*") return ContentRange{*first, *last, -1};
  const auto whole = whole_number(total);
  // Byte positions count from 0, so a last byte of 999 needs a total of at least 1000.
  if (!whole || *whole <= *last) return std::nullopt;
  return ContentRange{*first, *last, *whole};
}

void require_success_status(const CurlTransfer& transfer) {
  const long status = transfer.status();
  if (status >= 200 && status <= 299) return;
  std::string text = "HTTP " + std::to_string(status);
  if (!transfer.reason_phrase().empty()) text += ": " + transfer.reason_phrase();
  throw RequestFailure(text);
}

bool is_passing_refusal(long status) { return status == 408 || status == 429 || status >= 500; }

std::int64_t announced_length(CurlTransfer& transfer) {
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // libcurl gives -1 for an unknown length, so 0 here means either unknown or truly empty.
  return length > 0 ? static_cast<std::int64_t>(length) : 0;
}

std::optional<std::string> answer_header(CurlTransfer& transfer, const char* name) {
  curl_header* header = nullptr;
  // Request -1: the last request of the exchange, the one after any redirects.
  if (curl_easy_header(transfer.handle(), name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr) {
    return std::nullopt;
  }
  // Copied because libcurl owns the header's memory.
  return std::string(header->value);
}

std::optional<ContentRange> answered_content_range(CurlTransfer& transfer) {
  return parse_content_range(answer_header(transfer, "Content-Range").value_or(""));
}

}  // namespace qv
