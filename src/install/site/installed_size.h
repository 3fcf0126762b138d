#pragma once

#include <cstdint>
#include <string>

#include "core/cancel.h"
#include "install/transfer_limits.h"

namespace qv {

// How much the archive at `url` fills once unpacked, to be sure of room for the archive and its tree
// before the first byte is downloaded. The archive's central directory says it exactly: the last
// 1 MiB is asked for with one Range request (it holds the whole directory of most builds; a larger
// directory costs one request more). When the host does not serve ranges, or the directory cannot
// be read, the archive's size stands for it (`stated_size`, else the size the answer announced):
// unpacking never takes less room than the archive, so no build that fits is refused. 0 when
// nothing tells the size.
//
// Never fails for what the server does; throws Cancelled when `cancel` is set.
std::int64_t installed_size(const std::string& url, std::int64_t stated_size, const DownloadLimits& limits,
                            const CancelFlag* cancel);

}  // namespace qv
