#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/cancel.h"

namespace qv {

// Told after every block written: the bytes received so far and the total the server announced in
// Content-Length (0 when it announced none).
using ProgressCallback = std::function<void(std::int64_t received, std::int64_t total)>;

// Streams `url` to `dest` (its folder created when missing, an existing file replaced) in blocks of
// 262144 bytes, the last one shorter; `progress_cb` runs once after each block, never before the
// first. `timeout` (seconds) bounds the connection attempt and each wait for data, not the whole
// transfer. A body shorter than its announced length is no failure; the caller's checksum catches it.
//
// Throws RequestFailure: a final status outside 200-299 ("HTTP {code}: {reason}") before `dest` is
// created; a stall ("timed out") or another transport failure (libcurl's description). Throws
// Failure for a write failure (the system's message). Throws Cancelled when `cancel` is found set between blocks.
// Whatever was written before a failure stays in `dest`.
void download_file(const std::string& url, const std::filesystem::path& dest, const ProgressCallback& progress_cb = {},
                   double timeout = 120.0, const CancelFlag* cancel = nullptr);

}  // namespace qv
