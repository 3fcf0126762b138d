#include "install/site/installed_size.h"

#include <algorithm>
#include <optional>

#include "core/errors.h"
#include "install/archive/central_directory.h"
#include "net/bounded_get.h"
#include "net/curl_transfer.h"
#include "net/http_answer.h"

namespace qv {
namespace {

// The first request's reach from the end of the archive.
constexpr std::int64_t kTailBytes = 1 << 20;
// A directory larger than this is not fetched: the archive's size stands in.
constexpr std::int64_t kLargestDirectory = 64 << 20;

struct Part {
  std::string bytes;
  std::int64_t first = 0;   // where the bytes begin in the archive
  std::int64_t total = 0;   // the archive's size, from the answer
  std::int64_t length = 0;  // Content-Length of an answer that was not a part
};

// The bytes of `range` (at most `most` of them); nothing when the host answers otherwise.
std::optional<Part> fetch_part(const std::string& url, const ByteRange& range, std::int64_t most,
                               const DownloadLimits& limits, const CancelFlag* cancel, Part& refused) {
  CurlTransfer transfer(url, std::chrono::duration<double>(limits.stall).count());
  transfer.set_cancel(cancel);
  transfer.set_deadline(limits.stall * 4);
  transfer.add_header("Accept: */*");
  BoundedBody body;
  try {
    if (bounded_get(transfer, {.cap = most, .range = range}, body) != CURLE_OK) return std::nullopt;
  } catch (const UnfitAnswer&) {
    refused.length = transfer.status() == 200 ? announced_length(transfer) : 0;
    return std::nullopt;
  }
  return Part{.bytes = std::move(body.bytes), .first = body.range->first, .total = body.range->total};
}

}  // namespace

std::int64_t installed_size(const std::string& url, std::int64_t stated_size, const DownloadLimits& limits,
                            const CancelFlag* cancel) {
  Part refused;
  std::optional<Part> tail;
  try {
    tail = fetch_part(url, ByteRange::tail(kTailBytes), kTailBytes, limits, cancel, refused);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception&) {
    // The download itself reports what is wrong with the host.
  }
  const std::int64_t archive_size = stated_size > 0 ? stated_size : (tail ? tail->total : refused.length);
  if (!tail || tail->first + static_cast<std::int64_t>(tail->bytes.size()) != tail->total) return archive_size;

  const auto read = [&](std::uint64_t offset, std::uint64_t size) -> std::string {
    const auto first = static_cast<std::int64_t>(offset);
    if (first >= tail->first) return tail->bytes.substr(static_cast<std::size_t>(first - tail->first), size);
    if (static_cast<std::int64_t>(size) > kLargestDirectory) return {};
    Part ignored;
    const auto part = fetch_part(url, ByteRange{.first = first, .last = first + static_cast<std::int64_t>(size) - 1},
                                 static_cast<std::int64_t>(size), limits, cancel, ignored);
    return part ? part->bytes : std::string();
  };
  std::int64_t unpacked = 0;
  try {
    const CentralDirectory directory = read_central_directory(static_cast<std::uint64_t>(tail->total), read);
    if (directory.records.empty()) return archive_size;
    for (const DirectoryRecord& record : directory.records) {
      // Sizes come from the server: a sum past any disk is as good as unknown.
      if (record.size > static_cast<std::uint64_t>(INT64_MAX / 2) - static_cast<std::uint64_t>(unpacked)) {
        return archive_size;
      }
      unpacked += static_cast<std::int64_t>(record.size);
    }
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception&) {
    return archive_size;
  }
  return unpacked;
}

}  // namespace qv
