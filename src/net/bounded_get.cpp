#include "net/bounded_get.h"

#include <algorithm>

namespace qv {
namespace {

// Checks the answer's status and Content-Range once its first bytes (or its end) came.
void check_range(CurlTransfer& transfer, const BoundedAsk& ask, BoundedBody& body) {
  const long status = transfer.status();
  if (status == 200 && ask.whole_size > 0 && !ask.range->is_tail()) return;
  if (status != 206) throw UnfitAnswer(UnfitAnswer::Why::not_the_range);
  body.range = answered_content_range(transfer);
  if (!body.range || !is_asked_range(*body.range, *ask.range)) throw UnfitAnswer(UnfitAnswer::Why::not_the_range);
}

}  // namespace

bool is_asked_range(const ContentRange& sent, const ByteRange& asked) {
  if (!asked.is_tail()) return sent.first == asked.first && sent.last == asked.last;
  if (sent.total <= 0 || sent.last != sent.total - 1) return false;
  return sent.last - sent.first + 1 == std::min(-asked.first, sent.total);
}

UnfitAnswer::UnfitAnswer(Why why)
    : Failure(why == Why::too_large ? "The server's answer is larger than the launcher accepts."
                                    : "The server did not send the part of the file asked for."),
      why_(why) {}

CURLcode bounded_get(CurlTransfer& transfer, const BoundedAsk& ask, BoundedBody& body) {
  const std::int64_t cap = ask.range ? std::max(ask.cap, ask.whole_size) : ask.cap;
  if (ask.range) {
    const ByteRange& range = *ask.range;
    const std::string text =
        range.is_tail() ? std::to_string(range.first) : std::to_string(range.first) + "-" + std::to_string(range.last);
    curl_easy_setopt(transfer.handle(), CURLOPT_RANGE, text.c_str());
  }
  bool checked = !ask.range;
  transfer.set_body_sink([&](std::string_view piece) {
    if (!checked) {
      checked = true;
      check_range(transfer, ask, body);
    }
    const auto room = static_cast<std::size_t>(cap - static_cast<std::int64_t>(body.bytes.size()));
    body.bytes.append(piece.substr(0, room));
    if (piece.size() > room) throw UnfitAnswer(UnfitAnswer::Why::too_large);
  });
  const CURLcode result = transfer.perform();
  if (result != CURLE_OK || !ask.range) return result;
  if (!checked) check_range(transfer, ask, body);
  const auto size = static_cast<std::int64_t>(body.bytes.size());
  if (body.range) {
    if (size != body.range->last - body.range->first + 1) throw UnfitAnswer(UnfitAnswer::Why::not_the_range);
    return result;
  }
  // A 200 of the whole file, which holds the span.
  if (size != ask.whole_size || ask.range->last >= size) throw UnfitAnswer(UnfitAnswer::Why::not_the_range);
  body.bytes = body.bytes.substr(static_cast<std::size_t>(ask.range->first),
                                 static_cast<std::size_t>(ask.range->last - ask.range->first + 1));
  return result;
}

}  // namespace qv
