#include "net/curl_transfer.h"
#include "net/proxy.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "core/errors.h"
#include "core/text.h"
#include "net/idna_host.h"
#include "net/request_failure.h"
#include "net/speed_limit.h"
#include "net/tls_roots.h"
#include "net/transfer_failure.h"

namespace qv {
namespace {

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw RequestFailure("Connection failed: cannot start libcurl");
  });
}

// libcurl's description of what is wrong with `url`, or nullptr for a URL it accepts as written.
const char* url_refusal(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return "out of memory";
  const CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  curl_url_cleanup(parsed);
  return code == CURLUE_OK ? nullptr : curl_url_strerror(code);
}

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

}  // namespace

ConnectionShare::ConnectionShare() {
  initialise_curl_once();
  share_ = curl_share_init();
  if (share_ == nullptr || curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
    curl_share_cleanup(share_);
    throw Failure("Connection failed: cannot start libcurl");
  }
}

ConnectionShare::~ConnectionShare() { curl_share_cleanup(share_); }

CurlTransfer::CurlTransfer(const std::string& url, double timeout_seconds)
    : url_(url),
      timeout_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(timeout_seconds))) {
  initialise_curl_once();
  easy_ = curl_easy_init();
  if (easy_ == nullptr) throw RequestFailure("Connection failed: cannot start libcurl");
  // Only HTTP and HTTPS, also after a redirect: a URL from a server must not reach a file or another
  // protocol, and from https a redirect stays on https (each answer's redirect is judged too, in
  // read_header_line). A libcurl that cannot promise this is not used at all.
  const bool secure = ascii_lower(url.substr(0, 8)) == "https://";
  if (curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
      curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https") != CURLE_OK) {
    curl_easy_cleanup(easy_);
    throw Failure("Cannot make requests: this libcurl cannot be limited to HTTP and HTTPS (7.85 or later needed).");
  }
  const long timeout_ms = std::max(1L, static_cast<long>(timeout_seconds * 1000.0));

  curl_easy_setopt(easy_, CURLOPT_URL, url_with_ascii_host(url).c_str());
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);  // a redirect loop must end
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  use_system_roots(easy_);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::on_progress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  apply_proxy(easy_, url_);
  // Without this libcurl holds back a larger body for a second waiting for "100 Continue".
  add_header("Expect:");
}

CurlTransfer::~CurlTransfer() {
  curl_easy_cleanup(easy_);
  curl_slist_free_all(headers_);
}

void CurlTransfer::add_header(const std::string& line) {
  if (line.find_first_of("\r\n") != std::string::npos)
    throw RequestFailure("Connection failed: a request header holds a line break");
  curl_slist* extended = curl_slist_append(headers_, line.c_str());
  if (extended == nullptr) throw RequestFailure("Connection failed: out of memory");
  headers_ = extended;
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}

long CurlTransfer::status() const {
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

CURLcode CurlTransfer::perform() {
  // libcurl would guess "http://" for a URL without a scheme; such a URL is refused instead.
  if (const auto refusal = url_refusal(url_)) {
    std::snprintf(error_buffer_, sizeof error_buffer_, "URL rejected: %s", refusal);
    return CURLE_URL_MALFORMAT;
  }
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), easy_) != CURLM_OK) {
    throw RequestFailure("Connection failed: cannot start libcurl");
  }
  CURLcode result = CURLE_OK;
  bool cancelled = false;
  note_activity();
  const auto deadline = whole_ ? last_activity_ + *whole_ : std::chrono::steady_clock::time_point::max();
  // The stretch in which at least least_bytes_ must arrive, and the count when it began.
  auto stretch_end = least_bytes_ > 0 ? last_activity_ + least_stretch_ : std::chrono::steady_clock::time_point::max();
  std::int64_t seen_at_stretch_start = bytes_seen_;
  for (;;) {
    int running = 0;
    const CURLMcode step = curl_multi_perform(multi.get(), &running);
    if (step != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      std::snprintf(error_buffer_, sizeof error_buffer_, "%s", curl_multi_strerror(step));
      break;
    }
    if (running == 0) {
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      break;
    }
    if (cancel_ != nullptr && cancel_->load()) {
      cancelled = true;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto idle = now - last_activity_;
    if (now >= stretch_end) {
      if (bytes_seen_ - seen_at_stretch_start < least_bytes_) {
        // Bytes came in the stretch and still come: the host answers, too slowly. None: the line is
        // quiet. A few, then none for half the stretch: the line has gone quiet, and the time-out of
        // a quiet line below ends it as such.
        const bool came = bytes_seen_ > seen_at_stretch_start;
        if (!came || idle < least_stretch_ / 2) {
          result = time_out(came);
          break;
        }
      }
      stretch_end = now + least_stretch_;
      seen_at_stretch_start = bytes_seen_;
    }
    if (idle >= timeout_ || now >= deadline) {
      // Still bringing bytes at the deadline: a trickle, not a line gone quiet.
      result = time_out(idle < timeout_ && bytes_seen_ > 0);
      break;
    }
    if (idle_watch_) {
      try {
        idle_watch_(idle);
      } catch (...) {
        curl_multi_remove_handle(multi.get(), easy_);
        throw;
      }
    }
    // Sleeps until data moves, libcurl's own timers fire, or the stall or the deadline would pass;
    // with a cancel flag or an idle watch, never long enough to keep a closing window waiting or
    // the quiet line unreported.
    const auto until_due = std::min({timeout_ - idle, deadline - now, stretch_end - now});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until_due).count();
    const long long longest = cancel_ != nullptr || idle_watch_ ? 200 : 60000;
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::clamp<long long>(left + 1, 1, longest)), nullptr);
  }
  curl_multi_remove_handle(multi.get(), easy_);
  if (sink_failure_) std::rethrow_exception(sink_failure_);
  if (cancelled) throw Cancelled();
  // A proxy that did not answer, or refused the tunnel, is named in its own sentence as the
  // failure's detail.
  if (result != CURLE_OK && !answer_began()) {
    long connect_code = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (const auto text = proxy_failure_text(result, url_, connect_code)) {
      std::snprintf(error_buffer_, sizeof error_buffer_, "%s", text->c_str());
    }
  }
  return result;
}

CURLcode CurlTransfer::time_out(bool trickling) {
  // Bytes of the answer came, but its status line and headers never ended (libcurl hands them over
  // a whole line at a time, so they count for nothing above): the host answered, too slowly.
  if (trickling || (!answer_began_ && answer_bytes_arrived())) note_slow_line();
  return CURLE_OPERATION_TIMEDOUT;
}

bool CurlTransfer::answer_bytes_arrived() const {
  curl_off_t first_byte = 0;
  curl_easy_getinfo(easy_, CURLINFO_STARTTRANSFER_TIME_T, &first_byte);
  return first_byte > first_byte_before_redirect_;
}

void CurlTransfer::note_slow_line() {
  std::snprintf(error_buffer_, sizeof error_buffer_, "%.*s", static_cast<int>(SLOW_LINE_DETAIL.size()),
                SLOW_LINE_DETAIL.data());
}

bool CurlTransfer::read_header_line(std::string_view line) {
  while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found": the reason phrase follows the second blank.
    const auto first_blank = line.find(' ');
    const auto second_blank = first_blank == std::string_view::npos ? first_blank : line.find(' ', first_blank + 1);
    reason_phrase_ =
        second_blank == std::string_view::npos ? "" : utf8_with_replacements(line.substr(second_blank + 1));
    redirect_announced_ = false;
    location_.clear();
  } else if (ascii_lower(line.substr(0, 9)) == "location:") {
    redirect_announced_ = true;
    location_ = std::string(trim(line.substr(9)));
  } else if (line.empty()) {
    // End of one answer's headers: it is the final answer unless it is interim or a redirect.
    const long code = status();
    if (code >= 200 && !(code / 100 == 3 && redirect_announced_)) answer_began_ = true;
    if (code / 100 == 3 && redirect_announced_) {
      // Judged here, before libcurl follows it.
      char* asked = nullptr;
      curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &asked);
      const std::string first = url_with_ascii_host(url_);
      const std::string from = asked != nullptr ? asked : first;
      if (const auto refusal = redirect_refusal(first, from, resolve_location(from, location_), redirect_scope_)) {
        sink_failure_ = std::make_exception_ptr(Failure(*refusal));
        return false;
      }
      // libcurl keeps the time of the redirect's first byte until the next answer's first byte.
      curl_easy_getinfo(easy_, CURLINFO_STARTTRANSFER_TIME_T, &first_byte_before_redirect_);
    }
  }
  return true;
}

size_t CurlTransfer::on_header(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  transfer->note_activity(size * count);
  return transfer->read_header_line(std::string_view(data, size * count)) ? size * count : 0;
}

size_t CurlTransfer::on_body(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  transfer->note_activity(size * count);
  try {
    // Holding back here holds back the server too, through the connection's own flow control; the
    // wait is the limit's, not a quiet line.
    wait_for_download_allowance(static_cast<std::int64_t>(size * count), transfer->cancel_);
    transfer->note_activity();
    if (transfer->sink_) transfer->sink_(std::string_view(data, size * count));
  } catch (...) {
    transfer->sink_failure_ = std::current_exception();
    return 0;  // stops the exchange
  }
  return size * count;
}

int CurlTransfer::on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  if (uploaded != transfer->uploaded_) {
    transfer->uploaded_ = uploaded;
    transfer->note_activity();
  }
  return 0;
}

}  // namespace qv
