#include "net/http_json.h"

#include "core/errors.h"
#include "net/curl_transfer.h"
#include "net/request_failure.h"
#include "net/transfer_failure.h"

namespace qv {
namespace {

void set_method_and_body(CurlTransfer& transfer, std::string_view method, const std::optional<Json>& payload) {
  CURL* easy = transfer.handle();
  if (payload) {
    const std::string body = dump_one_line(*payload);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    transfer.add_header("Content-Type: application/json");
  } else if (method == "POST") {
    // An empty body announced as "Content-Length: 0", without the form type libcurl would add.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, "");
    transfer.add_header("Content-Type:");
  }
  // With a body libcurl sends POST, without one GET; any other method is named explicitly.
  const bool sends_body = payload || method == "POST";
  if (method != (sends_body ? "POST" : "GET")) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
  }
}

Json decode_success_body(const std::string& body, const std::string& url) {
  if (body.empty()) return Json::object();
  Json decoded;
  try {
    decoded = decode_json_body(body);
  } catch (const JsonSyntaxError& error) {
    throw RequestFailure("Invalid JSON from " + url + ": " + error.what());
  }
  if (!decoded.is_object()) {
    throw Failure("Unexpected answer from " + url + ": expected a JSON object, got " + decoded.type_name());
  }
  return decoded;
}

// Thrown by the body sink once the body passes MAX_JSON_BODY_BYTES; ends the exchange.
struct BodyTooLarge {};

}  // namespace

Json http_json(std::string_view method, const std::string& url, const std::optional<Json>& payload, double timeout,
               const CancelFlag* cancel) {
  CurlTransfer transfer(url, timeout);
  transfer.set_cancel(cancel);
  transfer.set_deadline(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(timeout * WHOLE_EXCHANGE_TIMEOUTS)));
  transfer.add_header("Accept: application/json");
  set_method_and_body(transfer, method, payload);
  std::string body;
  transfer.set_body_sink([&body](std::string_view piece) {
    const std::size_t room = MAX_JSON_BODY_BYTES - body.size();
    body.append(piece.substr(0, room));
    if (piece.size() > room) throw BodyTooLarge{};
  });

  bool too_large = false;
  CURLcode result = CURLE_OK;
  try {
    result = transfer.perform();
  } catch (const BodyTooLarge&) {
    too_large = true;
  }
  if (result != CURLE_OK) {
    throw transfer_failure(result, transfer.error_detail(), transfer.answer_began());
  }
  const long status = transfer.status();
  // A refusal's status says what went wrong; the start of its page is enough for the detail.
  if (status < 200 || status > 299) throw RequestFailure(status_failure_text(status, body));
  if (too_large) throw Failure("The server's answer is too large (more than 4 MiB).");
  return decode_success_body(body, url);
}

}  // namespace qv
