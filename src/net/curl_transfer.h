#pragma once

#include <curl/curl.h>

#include "core/cancel.h"
#include "net/redirect_rule.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Connections kept open between exchanges made one after another on one thread, so a series of
// requests to one server pays for one connection (and one TLS handshake) instead of one each.
class ConnectionShare {
 public:
  ConnectionShare();
  ~ConnectionShare();
  ConnectionShare(const ConnectionShare&) = delete;
  ConnectionShare& operator=(const ConnectionShare&) = delete;

  CURLSH* handle() { return share_; }

 private:
  CURLSH* share_ = nullptr;
};

// One HTTP exchange over libcurl on a connection of its own, closed when the object goes, unless it
// uses a ConnectionShare.
//
// The time-out bounds the connection attempt and every wait for data, never the whole exchange: a
// long transfer lives as long as bytes keep coming. The exchange is driven here rather than by
// curl_easy_perform so that a stall is noticed within a few milliseconds of the time-out instead of
// at libcurl's one-second idle tick. Redirects are followed (never from https down to http, and
// within the first URL's origin alone for a request kept to it), only http and https are spoken,
// and HTTPS peers are verified against the system's certificate store.
class CurlTransfer {
 public:
  // Receives each piece of the final answer's body as libcurl delivers it. An exception thrown here
  // stops the exchange and leaves perform() through the same exception.
  using BodySink = std::function<void(std::string_view)>;

  CurlTransfer(const std::string& url, double timeout_seconds);
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // For options of the caller's own (method, body, buffer size).
  CURL* handle() { return easy_; }
  // Throws Failure for a line holding a line break, which would smuggle in a header of its own.
  void add_header(const std::string& line);
  void set_body_sink(BodySink sink) { sink_ = std::move(sink); }
  // Makes perform() throw Cancelled within a fraction of a second once `cancel` is set, even while
  // the server sends nothing.
  void set_cancel(const CancelFlag* cancel) { cancel_ = cancel; }
  // Bounds the whole exchange, counted from perform(): past it the exchange ends as a time-out, however
  // steadily a server trickles its bytes. Without one only the time-out on each wait applies.
  void set_deadline(std::chrono::steady_clock::duration whole) { whole_ = whole; }
  // Ends the exchange as a time-out when fewer than `bytes` arrive (headers and body) in any stretch
  // of `stretch` counted from perform(): a line that trickles a byte at a time never looks quiet.
  void set_least_bytes(std::int64_t bytes, std::chrono::steady_clock::duration stretch) {
    least_bytes_ = bytes;
    least_stretch_ = stretch;
  }
  // Called on every turn of the exchange's loop (at least every 200 ms with a cancel flag set) with
  // how long no byte has come, so the caller can say that the line has gone quiet. What it throws
  // leaves perform() through the same exception.
  void set_idle_watch(std::function<void(std::chrono::steady_clock::duration idle)> watch) {
    idle_watch_ = std::move(watch);
  }
  // Follows a redirect only to the first URL's scheme, host and port; any other ends the exchange
  // before it is followed, and perform() throws Failure with the player's sentence.
  void keep_to_origin() { redirect_scope_ = RedirectScope::same_origin; }
  // Takes its connection from `share` when one to the server is open there, and leaves it there.
  void share_connections(ConnectionShare& share) { curl_easy_setopt(easy_, CURLOPT_SHARE, share.handle()); }

  // Runs the exchange to its end and returns libcurl's result; a stall past the time-out gives
  // CURLE_OPERATION_TIMEDOUT. Rethrows what the body sink threw.
  CURLcode perform();

  // libcurl's description of the last failure, SLOW_LINE_DETAIL for a time-out of a line that kept
  // bringing too few bytes (set_least_bytes, set_deadline) or of an answer whose status line and
  // headers had begun to arrive, or "".
  std::string error_detail() const { return error_buffer_; }
  // Whether the final answer's status and headers had arrived (redirects and interim answers aside).
  bool answer_began() const { return answer_began_; }
  // The final status, or 0 before one arrived.
  long status() const;
  // The words after the code on the final status line ("Not Found"); "" when the server sent none.
  const std::string& reason_phrase() const { return reason_phrase_; }

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);
  void note_activity(std::size_t bytes = 0) {
    last_activity_ = std::chrono::steady_clock::now();
    bytes_seen_ += static_cast<std::int64_t>(bytes);
  }
  // Returns false to end the exchange: a redirect that may not be followed.
  bool read_header_line(std::string_view line);
  // Leaves SLOW_LINE_DETAIL (transfer_failure.h) as the error detail of the time-out that follows.
  void note_slow_line();
  // The result of an exchange ended for want of data, noted as a slow line when bytes were still
  // `trickling` in or the answer had begun to arrive.
  CURLcode time_out(bool trickling);
  // Whether any byte of the answer to the request made last (the one after the last redirect) has
  // arrived, a part of its status line included.
  bool answer_bytes_arrived() const;

  std::string url_;
  const CancelFlag* cancel_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::chrono::steady_clock::duration timeout_;
  std::chrono::steady_clock::time_point last_activity_;
  std::optional<std::chrono::steady_clock::duration> whole_;
  std::int64_t least_bytes_ = 0;
  std::chrono::steady_clock::duration least_stretch_{};
  std::int64_t bytes_seen_ = 0;
  curl_off_t first_byte_before_redirect_ = 0;
  curl_off_t uploaded_ = 0;
  BodySink sink_;
  std::function<void(std::chrono::steady_clock::duration)> idle_watch_;
  std::exception_ptr sink_failure_;
  bool answer_began_ = false;
  bool redirect_announced_ = false;
  std::string location_;
  RedirectScope redirect_scope_ = RedirectScope::any_origin;
  std::string reason_phrase_;
};

}  // namespace qv
