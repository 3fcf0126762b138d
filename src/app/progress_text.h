#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "install/download_status.h"

namespace qv {

// Bytes in MB (1048576 bytes) with exactly one digit after a point, in any locale.
std::string megabytes(std::int64_t bytes);

// The status shown before the download starts; `size` 0 leaves the size out (unknown, or not yet
// known to be what is fetched).
std::string download_start_text(std::string_view version, std::int64_t size);

struct DownloadProgress {
  std::string text;
  double fraction;  // the flow's bar, the download being its part from 0.08 to 0.88
  double share;     // how much of what this fetch brings is here, from 0 to 1 (0 while no size is known)
};

// The status and fraction of a download (an update's changes: change_progress). Of the whole archive:
// "Downloading… 12.4 / 300.1 MB" while bytes arrive, "Resuming at 120.0 MB", "No data for 10 s — reconnecting
// in 20 s…" while the line is quiet, "The host is sending very slowly…" while it trickles, "No data for 30 s —
// reconnecting…", "The host is sending very slowly — reconnecting…" or "Connection lost — reconnecting…" before
// the next connection. The total is the announced one, else the stated size, else 1; the fraction follows the
// furthest point reached, from 0.08 to at most 0.88.
DownloadProgress download_progress(const DownloadStatus& status, std::int64_t stated);

// The status and fraction while an update fetches only the changed files: "Downloading changes… 12.4 /
// 31.0 MB (of 953.3 MB)", the last figure the whole archive's stated size (left out when unknown);
// the fraction runs from 0.08 to at most 0.88 over the bytes it really fetches. With nothing to fetch
// it shows no size at all: "Nothing to download: every file needed is at hand."
DownloadProgress change_progress(std::int64_t received, std::int64_t to_fetch, std::int64_t stated);

}  // namespace qv
