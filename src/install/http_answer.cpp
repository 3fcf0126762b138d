#include "install/http_answer.h"

#include "net/request_failure.h"

namespace qv {

void require_success_status(const CurlTransfer& transfer) {
  const long status = transfer.status();
  if (status >= 200 && status <= 299) return;
  std::string text = "HTTP " + std::to_string(status);
  if (!transfer.reason_phrase().empty()) text += ": " + transfer.reason_phrase();
  throw RequestFailure(text);
}

std::int64_t announced_length(CurlTransfer& transfer) {
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length > 0 ? static_cast<std::int64_t>(length) : 0;
}

std::optional<std::string> answer_header(CurlTransfer& transfer, const char* name) {
  curl_header* header = nullptr;
  // Request -1: the last request of the exchange, the one after any redirects.
  if (curl_easy_header(transfer.handle(), name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr) {
    return std::nullopt;
  }
  return std::string(header->value);
}

}  // namespace qv
