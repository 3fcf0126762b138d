#include "install/site/installed_size.h"

#include <algorithm>
#include <optional>

#include "core/errors.h"
#include "install/archive/central_directory.h"
#include "install/archive/zip_methods.h"
#include "install/site/disk_space.h"
#include "net/bounded_get.h"
#include "net/curl_transfer.h"
#include "net/http_answer.h"

namespace qv {
namespace {

// The first request's reach from the end of the archive.
constexpr std::int64_t TAIL_BYTES = 1 << 20;
// A directory larger than this is not fetched: the archive's size stands in.
constexpr std::int64_t LARGEST_DIRECTORY = 64 << 20;

// The most bytes one byte of an entry's data unpacks to by any method but stored and deflate:
// bzip2's runs reach some 1.7 million; LZMA stays far below.
constexpr std::uint64_t ANY_METHOD_RATIO = std::uint64_t{1} << 21;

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
    tail = fetch_part(url, ByteRange::tail(TAIL_BYTES), TAIL_BYTES, limits, cancel, refused);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception&) {
    // The download itself reports what is wrong with the host.
  }
  const std::int64_t archive_size = stated_size > 0 ? stated_size : (tail ? tail->total : refused.length);
  if (!tail || tail->first + static_cast<std::int64_t>(tail->bytes.size()) != tail->total) return archive_size;

  const auto read = [&](std::uint64_t offset, std::uint64_t size) -> std::string {
    const auto first = static_cast<std::int64_t>(offset);
    // Nothing to ask for: a range of no bytes would end before it begins, or wrap past the end.
    if (size == 0) return {};
    if (first >= tail->first) return tail->bytes.substr(static_cast<std::size_t>(first - tail->first), size);
    if (static_cast<std::int64_t>(size) > LARGEST_DIRECTORY) return {};
    Part ignored;
    const auto part = fetch_part(url, ByteRange{.first = first, .last = first + static_cast<std::int64_t>(size) - 1},
                                 static_cast<std::int64_t>(size), limits, cancel, ignored);
    return part ? part->bytes : std::string();
  };
  CentralDirectory directory;
  try {
    directory = read_central_directory(static_cast<std::uint64_t>(tail->total), read);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception&) {
    return archive_size;
  }
  if (directory.records.empty()) return archive_size;
  return room_for_files(unpacked_size(directory, archive_size), static_cast<std::int64_t>(directory.records.size()));
}

std::int64_t unpacked_size(const CentralDirectory& directory, std::int64_t archive_size) {
  if (directory.records.empty()) return archive_size;
  const auto damaged = [&] {
    return Failure("The build's archive came damaged: its list of files claims more than an archive of " +
                       size_text(archive_size, false) +
                       " can unpack to.\nTry Download / Update again. If it keeps failing, tell the host.",
                   FailureKind::damaged_download);
  };
  const auto archive = static_cast<std::uint64_t>(std::max<std::int64_t>(archive_size, 0));
  std::uint64_t packed = 0;
  std::uint64_t unpacked = 0;
  for (const DirectoryRecord& record : directory.records) {
    if (record.compressed_size > archive - packed) throw damaged();
    packed += record.compressed_size;
    const std::uint64_t ratio = record.method == ZIP_STORED     ? 1
                                : record.method == ZIP_DEFLATED ? static_cast<std::uint64_t>(DEFLATE_RATIO)
                                                                : ANY_METHOD_RATIO;
    // Divided rather than multiplied: no product of the directory's numbers may wrap.
    const bool fits = record.size / ratio + (record.size % ratio != 0 ? 1 : 0) <= record.compressed_size;
    if (!fits || record.size > static_cast<std::uint64_t>(INT64_MAX) - unpacked) throw damaged();
    unpacked += record.size;
  }
  return static_cast<std::int64_t>(unpacked);
}

}  // namespace qv
