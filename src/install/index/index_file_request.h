#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "install/install_request.h"
#include "net/bounded_get.h"

namespace qv {

// How a file beside the index may come: in any encoding libcurl decodes (a text the host may send
// gzipped), or as the bytes stored (a range of them, or a file that is itself compressed).
enum class FileCoding { decoded, as_stored };

// One request for `url` (the span `range` of it, when given), made once and bounded in time; the
// body when the answer is a success of at most `most` bytes; nothing for anything else, with why in
// `failure`. An answer to a range request must be that range (206) or the whole of a body `whole`
// bytes long (200), which is cut to the range; a range always comes as stored. Throws only Cancelled.
std::optional<std::string> fetch_index_file(const BuildInstall& request, const std::string& url, std::int64_t most,
                                            std::string& failure, std::optional<ByteRange> range = std::nullopt,
                                            std::int64_t whole = 0, FileCoding coding = FileCoding::decoded);

// The whole index from its gzipped copy beside it, where the manifest names one
// (INDEX_GZIP_FILENAME_KEY, with its size), fetched once as stored (a plain static server sends
// the copy's bytes as they are) and inflated here, its text no larger than MAX_INDEX_BYTES; nothing
// when the manifest names none. The text is not checked against the index's digest: the caller
// does that. Nothing, with why in `failure`, for a copy that does not come, is larger than the
// manifest says or does not inflate. Throws only Cancelled.
std::optional<std::string> fetch_gzipped_index(const BuildInstall& request, std::string& failure);

// The size of the index's gzipped copy that the manifest states; nothing when it names none.
std::optional<std::int64_t> gzipped_index_size(const BuildInstall& request);

// The URL of `name` in the folder of the index.
std::string beside_index(const BuildInstall& request, const std::string& name);

}  // namespace qv
