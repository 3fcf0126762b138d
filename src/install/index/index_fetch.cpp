#include "install/index/index_fetch.h"

#include "core/errors.h"
#include "install/digest.h"
#include "install/digest_text.h"
#include "install/index/coming_index.h"
#include "install/index/index_by_delta.h"
#include "install/index/index_by_parts.h"
#include "install/index/index_file_request.h"
#include "install/site/disk_space.h"
#include "net/bounded_get.h"
#include "net/curl_transfer.h"
#include "net/http_answer.h"
#include "net/transfer_failure.h"

namespace qv {
namespace {

// The index's text, decoded when the server sent it compressed; nothing when the server will not
// give it: a lasting refusal, a passing one (a 503) that lasts past the give-up time, a text larger
// than MAX_INDEX_BYTES, a lasting transfer failure (a URL libcurl refuses, an encoding that does not
// decode), each told as the reason for the whole download. A request that fails on the line is made
// again after a pause (RetryPacing); when the line stays down past the give-up time, or the host
// never answered at all, the last failure is thrown: the whole archive would not come either.
std::optional<std::string> fetch_index_text(const BuildInstall& request) {
  RetryPacing pacing(request.limits, request.cancel);
  bool answered = false;  // whether any attempt was answered
  for (;;) {
    throw_if_cancelled(request.cancel);
    CurlTransfer transfer(request.index_url, std::chrono::duration<double>(request.limits.stall).count());
    transfer.set_cancel(request.cancel);
    transfer.add_header("Accept: */*");
    // Any encoding libcurl decodes; the digest and the size bound are over the decoded text.
    curl_easy_setopt(transfer.handle(), CURLOPT_ACCEPT_ENCODING, "");
    bound_in_time(transfer, request.limits, MAX_INDEX_BYTES);
    BoundedBody text;
    CURLcode result = CURLE_OK;
    try {
      result = bounded_get(transfer, {.cap = MAX_INDEX_BYTES}, text);
    } catch (const UnfitAnswer&) {
      whole_build_instead(request, "The host's file index is larger than the launcher accepts.");
      return std::nullopt;
    }
    const long status = transfer.status();
    const bool refused = transfer.answer_began() && (status < 200 || status > 299);
    const std::string refusal = "The host refused the file index (HTTP " + std::to_string(status) + ").";
    if (refused && !is_passing_refusal(status)) {
      whole_build_instead(request, refusal);
      return std::nullopt;
    }
    if (!refused && result == CURLE_OK) return std::move(text.bytes);
    // An index URL or answer that asking again cannot mend: the whole archive may still come.
    if (!refused && is_lasting_transfer_failure(result, transfer.error_detail())) {
      const std::string detail = transfer.error_detail();
      whole_build_instead(request,
                          "The host's file index could not be downloaded" + (detail.empty() ? "" : ": " + detail));
      return std::nullopt;
    }
    // A host that cannot be reached at all is reported at once, as the whole download reports it.
    answered = answered || transfer.answer_began();
    const auto pause = answered ? pacing.next_pause() : std::nullopt;
    if (!pause) {
      if (refused) {
        whole_build_instead(request, refusal);
        return std::nullopt;
      }
      throw transfer_failure(result, transfer.error_detail(), transfer.answer_began());
    }
    pacing.wait(*pause);
  }
}

// The whole index: its gzipped copy where the manifest names one, else (or when the copy fails, told)
// the index itself, as fetch_index_text fetches it.
std::optional<std::string> whole_index_text(const BuildInstall& request) {
  std::string failure;
  if (auto text = fetch_gzipped_index(request, failure)) return text;
  if (!failure.empty()) {
    report_fallback(request, "The host's gzipped file index could not be used. " + failure +
                                 " Downloading the file index as it stands instead.");
  }
  return fetch_index_text(request);
}

}  // namespace

std::optional<FetchedIndex> fetch_index(const InstallSite& site, const BuildInstall& request,
                                        std::int64_t archive_size) {
  const std::string expected = stated_digest(request.manifest, INDEX_SHA256_KEY);
  if (expected.empty()) {
    whole_build_instead(request, "The host's manifest names a file index without its digest.");
    return std::nullopt;
  }
  IndexByParts by_parts;
  std::int64_t unkept_room = 0;
  if (auto kept = kept_coming_index(site, request.manifest)) {
    // A run stopped before its swap kept them: checked again, they need no byte of the host.
    by_parts.text = std::move(kept->text);
    by_parts.head = std::move(kept->head);
  } else {
    // The cheapest way first: the delta from the kept index, then the parts, then the whole index.
    by_parts.text = index_by_delta(site, request);
    if (!by_parts.text) by_parts = index_by_parts(site, request);
    if (!by_parts.text) {
      by_parts.text = whole_index_text(request);
      if (!by_parts.text) return std::nullopt;
      if (sha256_text(*by_parts.text) != expected) {
        whole_build_instead(request, "The host's file index did not match its manifest.");
        return std::nullopt;
      }
    }
    if (!keep_coming_index(site, *by_parts.text, by_parts.head)) {
      unkept_room = disk_room(static_cast<std::int64_t>(by_parts.text->size())) +
                    disk_room(static_cast<std::int64_t>(by_parts.head.size()));
    }
  }
  try {
    auto entries = index_from_json(*by_parts.text, archive_size);
    return FetchedIndex{std::move(entries), std::move(*by_parts.text), std::move(by_parts.head), unkept_room};
  } catch (const Failure& unusable) {
    whole_build_instead(request, unusable.what());
    return std::nullopt;
  }
}

}  // namespace qv
