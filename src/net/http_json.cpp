#include "net/http_json.h"

#include "core/errors.h"
#include "net/bounded_get.h"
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

// Runs `transfer` to its end, keeping at most `max_bytes` of the body: a body past them ends the
// exchange there. Throws the transfer's failure.
RawAnswer run_exchange(CurlTransfer& transfer, std::size_t max_bytes) {
  RawAnswer answer;
  BoundedBody body;
  CURLcode result = CURLE_OK;
  try {
    result = bounded_get(transfer, {.cap = static_cast<std::int64_t>(max_bytes)}, body);
  } catch (const UnfitAnswer&) {
    answer.too_large = true;
  }
  if (result != CURLE_OK) {
    throw transfer_failure(result, transfer.error_detail(), transfer.answer_began());
  }
  answer.status = transfer.status();
  answer.body = std::move(body.bytes);
  return answer;
}

void set_whole_deadline(CurlTransfer& transfer, double timeout) {
  transfer.set_deadline(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(timeout * WHOLE_EXCHANGE_TIMEOUTS)));
}

}  // namespace

Json decode_json_answer(const std::string& body, const std::string& url) {
  if (body.empty()) return Json::object();
  Json decoded;
  try {
    decoded = decode_json_body(body);
  } catch (const JsonSyntaxError& error) {
    throw NotJsonAnswer("Invalid JSON from " + url + ": " + error.what());
  }
  if (!decoded.is_object()) {
    throw Failure("Unexpected answer from " + url + ": expected a JSON object, got " + decoded.type_name());
  }
  return decoded;
}

Json json_of_answer(const RawAnswer& answer, const std::string& url) {
  // A refusal's status says what went wrong; the start of its page is enough for the detail.
  if (answer.status < 200 || answer.status > 299) throw RequestFailure(status_failure_text(answer.status, answer.body));
  if (answer.too_large) throw Failure("The server's answer is too large (more than 4 MiB).");
  return decode_json_answer(answer.body, url);
}

RawAnswer http_get_raw(const std::string& url, double timeout, std::size_t max_bytes, const CancelFlag* cancel) {
  CurlTransfer transfer(url, timeout);
  transfer.set_cancel(cancel);
  set_whole_deadline(transfer, timeout);
  return run_exchange(transfer, max_bytes);
}

Json http_json(std::string_view method, const std::string& url, const std::optional<Json>& payload, double timeout,
               const CancelFlag* cancel) {
  CurlTransfer transfer(url, timeout);
  transfer.set_cancel(cancel);
  set_whole_deadline(transfer, timeout);
  transfer.add_header("Accept: application/json");
  set_method_and_body(transfer, method, payload);
  return json_of_answer(run_exchange(transfer, MAX_JSON_BODY_BYTES), url);
}

}  // namespace qv
