#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "install/download/archive_download.h"

namespace qv {

// The client path inside Game that the manifest (or the version record) names; "Quarnvale.exe"
// when it names none.
std::string install_relative_client(const Json& manifest);

// What decides whether the install in Game is current.
struct InstallState {
  bool force = false;
  std::string local_version;   // the record's version, "" when empty
  std::string remote_version;  // the manifest's version as text
  std::string found_client;    // what client discovery returned
  bool found_client_exists = false;
  Json record_sha256;    // the record's sha256 member (null when absent)
  Json manifest_sha256;  // the manifest's sha256 member (null when absent)
};

// True when nothing needs downloading: not forced, same version, client present, and the checksum
// of the record equal to the manifest's (letter case included) unless the manifest carries none.
bool is_up_to_date(const InstallState& state);

// The archive's URL: the patch base without trailing "/", then "/", then `filename` as given.
std::string archive_url(std::string_view patches_url, std::string_view filename);

// The name of the local copy: the last component of `filename` after its last "/" or "\";
// "build.zip" when that is no plain file name on every platform: empty, "." or "..", holding a
// drive or stream ":", a character Windows refuses or a control character, a reserved device name
// ("CON", "nul.zip", "COM1"), or ending in a dot or blank.
std::string local_archive_name(std::string_view filename);

// The manifest's size_bytes as a whole number (1048576.0 counts as 1048576); 0 when empty, negative
// or not a whole number.
std::int64_t stated_size(const Json& manifest);

// Bytes in MB (1048576 bytes) with exactly one digit after a point, in any locale.
std::string megabytes(std::int64_t bytes);

// The status shown before the download starts.
std::string download_start_text(std::string_view version, std::int64_t size);

struct DownloadProgress {
  std::string text;
  double fraction;
};

// The status and fraction of a download of the whole archive: "Downloading… 12.4 / 300.1 MB" while
// bytes arrive, "Resuming at 120.0 MB", "No data for 10 s — reconnecting in 20 s…" while the line is
// quiet, "No data for 30 s — reconnecting…" or "Connection lost — reconnecting…" before the next
// connection. The total is the announced one, else the stated size, else 1; the fraction follows
// the furthest point reached, from 0.08 to at most 0.88.
DownloadProgress download_progress(const DownloadStatus& status, std::int64_t stated);

// The status and fraction while an update fetches only the changed files: "Downloading changes… 12.4 /
// 31.0 MB (of 953.3 MB)", the last figure the whole archive's stated size (left out when unknown);
// the fraction runs from 0.08 to at most 0.88 over the bytes it really fetches.
DownloadProgress change_progress(std::int64_t received, std::int64_t to_fetch, std::int64_t stated);

}  // namespace qv
