#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/errors.h"
#include "net/curl_transfer.h"
#include "net/http_answer.h"

namespace qv {

// Bytes of a file asked for with a Range header: `first` to `last`, or (`tail`) the file's last
// `length` bytes, as many of them as it has.
struct ByteRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  static ByteRange tail(std::int64_t length) { return {.first = -length, .last = -1}; }
  bool is_tail() const { return first < 0; }
};

// Whether the Content-Range `sent` is the range `asked` for: a span exactly, a tail to the file's
// end, as long as asked or the whole file.
bool is_asked_range(const ContentRange& sent, const ByteRange& asked);

// What one bounded GET asks for and may keep.
struct BoundedAsk {
  std::int64_t cap = 0;              // the most bytes of body kept
  std::optional<ByteRange> range{};  // sent as a Range header: the answer must be a 206 of this range
  std::int64_t whole_size = 0;       // with a span: a 200 of exactly this many bytes is taken too, cut to it
};

// A bounded GET's answer that cannot be kept: a body past its cap, or, asked for a range, an answer
// that is not that range. Its message is the player's, should it ever reach one.
class UnfitAnswer : public Failure {
 public:
  enum class Why { too_large, not_the_range };
  explicit UnfitAnswer(Why why);
  Why why() const { return why_; }

 private:
  Why why_;
};

// What a bounded GET kept.
struct BoundedBody {
  // At most the cap (the beginning of a body too large); asked for a range and ended well, exactly
  // the bytes of the range.
  std::string bytes{};
  // Where the bytes lie in the file, as a 206 stated it (checked against the range asked for).
  std::optional<ContentRange> range{};
};

// Runs `transfer` (made, timed and given its headers by the caller) as a GET of `ask` into `body`
// and returns libcurl's result, whatever the status: a caller with a range reads the status only
// through the range check. Throws UnfitAnswer as soon as the answer cannot be kept (a range is
// checked at the answer's first bytes through parse_content_range, its length once it ended), and
// what perform() throws (Cancelled).
CURLcode bounded_get(CurlTransfer& transfer, const BoundedAsk& ask, BoundedBody& body);

}  // namespace qv
