#pragma once

#include <cstdint>
#include <string>

#include "core/cancel.h"
#include "install/archive/central_directory.h"
#include "install/transfer_limits.h"

namespace qv {

// How much the archive at `url` fills once unpacked, to be sure of room for the archive and its tree
// before the first byte is downloaded: the room its files take (room_for_files). The archive's
// central directory says what they are: the last
// 1 MiB is asked for with one Range request (it holds the whole directory of most builds; a larger
// directory costs one request more). When the host does not serve ranges, or the directory cannot
// be read, the archive's size stands for it (`stated_size`, else the size the answer announced):
// unpacking never takes less room than the archive, so no build that fits is refused. 0 when
// nothing tells the size.
//
// Throws Failure (damaged_download) when the directory claims more than an archive of its size can
// unpack to (unpacked_size); never fails for anything else the server does; throws Cancelled when
// `cancel` is set.
std::int64_t installed_size(const std::string& url, std::int64_t stated_size, const DownloadLimits& limits,
                            const CancelFlag* cancel);

// What the entries of `directory` fill once unpacked; `archive_size` when it lists none. The
// directory may come from anyone on the way, so what it claims is bounded by what an archive of
// `archive_size` bytes can hold: the entries' data lie apart inside it, a stored entry unpacks to its
// own bytes, a deflated one to at most 1032 bytes a byte, and any other method to at most what bzip2
// reaches (some 1.7 million bytes a byte, taken as 2^21). Throws Failure (damaged_download) for a
// claim beyond that: an honest archive of that size cannot make it, so no room is asked for it.
std::int64_t unpacked_size(const CentralDirectory& directory, std::int64_t archive_size);

}  // namespace qv
