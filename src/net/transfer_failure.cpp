#include "net/transfer_failure.h"

#include "core/errors.h"
#include "core/json_text.h"
#include "core/text.h"

namespace qv {

std::string transport_reason(CURLcode code) {
  if (code == CURLE_OPERATION_TIMEDOUT) return "timed out";
  return curl_easy_strerror(code);
}

std::string transfer_failure_text(CURLcode code, std::string_view detail, bool answer_began) {
  if (code == CURLE_URL_MALFORMAT) return detail.empty() ? transport_reason(code) : std::string(detail);
  if (code == CURLE_OPERATION_TIMEDOUT && detail == SLOW_LINE_DETAIL)
    return "Transfer interrupted: " + std::string(detail);
  if (answer_began) return "Transfer interrupted: " + transport_reason(code);
  return "Connection failed: " + transport_reason(code);
}

RequestFailure transfer_failure(CURLcode code, std::string_view detail, bool answer_began) {
  if (!answer_began && detail.starts_with(PROXY_FAILURE_START)) {
    return RequestFailure(std::string(detail), FailureKind::unreachable, RequestFailure::Worded{});
  }
  const bool slow = code == CURLE_OPERATION_TIMEDOUT && detail == SLOW_LINE_DETAIL;
  const bool unreachable = !answer_began && !slow &&
                           (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
                            code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT);
  return RequestFailure(transfer_failure_text(code, detail, answer_began),
                        unreachable ? FailureKind::unreachable : FailureKind::other);
}

namespace {

// A page's lines under the first, each indented: the detail follows "HTTP {code}: " on its line,
// and a line of the page at the margin could pass for one of the launcher's ("Installed.")
// wherever the message is shown. Empty lines and line breaks at either end go.
std::string indented_lines(std::string_view text) {
  std::string joined;
  bool line_break = false;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      line_break = true;
      continue;
    }
    if (line_break && !joined.empty()) joined += "\n  ";
    line_break = false;
    joined += c;
  }
  return joined;
}

}  // namespace

bool is_lasting_transfer_failure(CURLcode code, std::string_view detail) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_BAD_CONTENT_ENCODING:
      return true;
    case CURLE_RECV_ERROR:
      return contains(detail, "chunked-encoding");  // a body the server frames wrongly
    default:
      return false;
  }
}

std::string status_failure_text(long code, std::string_view body) {
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  std::string text = utf8_with_replacements(body);
  if (std::string_view(text).starts_with(BOM)) text.erase(0, BOM.size());

  std::string detail = text;
  try {
    const Json parsed = decode_json_body(text);
    const auto it = parsed.is_object() ? parsed.find("detail") : parsed.end();
    if (parsed.is_object() && it != parsed.end()) {
      detail = it->is_string() ? it->get<std::string>() : it->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  } catch (const Failure&) {
    // Not JSON: the page itself is the detail.
  }
  return "HTTP " + std::to_string(code) + ": " + indented_lines(detail);
}

}  // namespace qv
