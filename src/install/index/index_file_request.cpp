/*
 * Fetches a file that lies beside the build's index in one bounded attempt, and unpacks the
 * gzipped copy of the whole index in memory. The manifest's stated size and file name are vetted
 * first; the size then caps the download, and the bytes that come go through zlib. Ordinary
 * failures come back as nothing with a sentence in `failure`, so a caller can turn to another way
 * of getting the index. An empty `failure` beside nothing means that no copy was asked for.
 */
#include "install/index/index_file_request.h"

#include <zlib.h>

#include <algorithm>

#include "core/errors.h"
#include "core/text.h"
#include "install/index/file_index.h"
#include "install/index/index_delta.h"
#include "install/index/index_head.h"
#include "net/curl_transfer.h"

namespace qv {

std::optional<std::string> fetch_index_file(const BuildInstall& request, const std::string& url, std::int64_t most,
                                            std::string& failure, std::optional<ByteRange> range, std::int64_t whole,
                                            FileCoding coding) {
  throw_if_cancelled(request.cancel);
  CurlTransfer transfer(url, std::chrono::duration<double>(request.limits.stall).count());
  transfer.set_cancel(request.cancel);
  transfer.add_header("Accept: */*");
  // A range is of the file's own bytes: a range of a compressed copy would be no range of the text.
  if (!range && coding == FileCoding::decoded) curl_easy_setopt(transfer.handle(), CURLOPT_ACCEPT_ENCODING, "");
  const BoundedAsk ask{.cap = most, .range = range, .whole_size = whole};
  // A server may answer a range request with the whole file, so the time bound is given the larger
  // size: for 1,000 bytes out of 5,000,000 it is given 5,000,000.
  bound_in_time(transfer, request.limits, range ? std::max(most, whole) : most);
  BoundedBody body;
  try {
    if (bounded_get(transfer, ask, body) != CURLE_OK) {
      const std::string detail = transfer.error_detail();
      failure = "The request failed" + (detail.empty() ? "" : ": " + detail) + ".";
      return std::nullopt;
    }
  } catch (const UnfitAnswer& unfit) {
    failure = unfit.what();
    return std::nullopt;
  }
  const long status = transfer.status();
  // The status is judged here only for a request without a range; a range and the file's whole
  // size went into `ask`, for bounded_get to hold the answer against.
  if (!range && (status < 200 || status > 299)) {
    failure = "The server answered HTTP " + std::to_string(status) + ".";
    return std::nullopt;
  }
  return std::move(body.bytes);
}

namespace {

// `packed` inflated from the gzip format; nothing when it is not one whole gzip stream or its text
// would be larger than MAX_INDEX_BYTES.
std::optional<std::string> gunzipped(const std::string& packed) {
  z_stream stream{};
  // 16 + 15 window bits: a gzip header and trailer around the largest window.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string text;
  char block[1 << 16];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(block);
    stream.avail_out = sizeof block;
    result = inflate(&stream, Z_NO_FLUSH);
    text.append(block, sizeof block - stream.avail_out);
    // Checked after every block, so a small file that inflates enormously is stopped at most one
    // block (65,536 bytes) past the bound. It overrides even a stream that has just ended.
    if (static_cast<std::int64_t>(text.size()) > MAX_INDEX_BYTES) result = Z_DATA_ERROR;
    // Input used up with room left in the block means the stream was cut short. A full block may
    // still have output waiting inside zlib, so the loop goes round again.
    if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) result = Z_BUF_ERROR;
  }
  // Bytes left after the gzip trailer, a second gzip member among them, make the copy unusable
  // too.
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::int64_t> gzipped_index_size(const BuildInstall& request) {
  const auto size = request.manifest.find(std::string(INDEX_GZIP_SIZE_KEY));
  // A missing size and one that is no whole number both become 0, which the range check below
  // turns away.
  const std::int64_t bytes = size == request.manifest.end() ? 0 : whole_number(*size).value_or(0);
  const std::string name(trim(member_text(request.manifest, INDEX_GZIP_FILENAME_KEY)));
  if (bytes < 1 || bytes > MAX_INDEX_BYTES || !is_parts_file_name(name)) return std::nullopt;
  return bytes;
}

std::optional<std::string> fetch_gzipped_index(const BuildInstall& request, std::string& failure) {
  const auto size = gzipped_index_size(request);
  // `failure` stays untouched here, so the caller goes on to the plain index without reporting a
  // fallback.
  if (!size || request.index_url.find('/') == std::string::npos) return std::nullopt;
  const std::string name(trim(member_text(request.manifest, INDEX_GZIP_FILENAME_KEY)));
  // The stated size is a cap, not an exact length: a shorter answer still goes on to be unpacked.
  // It is asked for as stored because gunzipped needs the gzip bytes themselves.
  const auto packed =
      fetch_index_file(request, beside_index(request, name), *size, failure, std::nullopt, 0, FileCoding::as_stored);
  if (!packed) return std::nullopt;
  auto text = gunzipped(*packed);
  if (!text) failure = "The host's gzipped file index does not unpack.";
  return text;
}

std::string beside_index(const BuildInstall& request, const std::string& name) {
  // Keeps the URL up to and including its last slash: "a/b/index.json" with "x.gz" gives
  // "a/b/x.gz". With no slash, npos + 1 wraps to 0 and the bare name is left.
  return request.index_url.substr(0, request.index_url.rfind('/') + 1) + name;
}

}  // namespace qv
