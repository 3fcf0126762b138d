#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "install/download_status.h"
#include "install/transfer_limits.h"

namespace qv {

// Brings `file` to the whole body of `url` and returns the SHA-256 of its bytes (64 lower-case
// hexadecimal digits), computed as they arrive so the file is never read again.
//
// A record in the same folder ("part-{digits}.json", named after the file so that any file name
// leaves room for it) ties the bytes kept in the file to `url` and to the build's `build_sha256`.
// Kept bytes of the same build are hashed first and only the rest is asked for, with a Range request
// guarded by If-Range (the first answer's strong ETag, else its Last-Modified); a 206 whose
// Content-Range starts where the file ends is appended, a 200 or a 416 starts the file afresh, as
// does anything kept for another URL or build, a record that does not hold what this code writes, or
// anything but a regular file in the file's place (a link is removed, never followed). A link in the
// folder's place is removed as well (core/own_folder.h) and the folder made. A file already whole is
// only hashed.
//
// The file never grows past the whole size the answer gives (Content-Length or Content-Range), else
// `limits.stated_size`, else the room the disk had when the answer began.
//
// A connection that drops, ends early, sends nothing for `limits.stall` or brings fewer than
// `limits.least_speed` bytes a second over a stretch of `limits.stall` (too slow) is replaced after a
// pause (from `limits.first_pause`, doubled up to `limits.longest_pause`, back to the first after
// progress), and the download goes on from its last byte. Progress is the furthest point the file
// has reached over all attempts, so a host that starts again from the first byte and breaks off at
// the same place makes none, and neither does a connection ended as too slow; the download fails
// after `limits.give_up` without progress, with the last transport failure's text ("… timed out"
// for a stall, "… the host is sending very slowly" for a slow line). An answer that trying again cannot
// mend fails at once: a part of the file in answer to a request for the whole, a body past the
// file's size, a body framed wrongly.
//
// `report` runs after every 262144 bytes received and once at the end of each answer (receiving),
// before each request that goes on from kept bytes (resuming), every `limits.quiet_report_every`
// while an open connection brings nothing (quiet), after every such stretch in which it brought
// bytes, fewer than `limits.least_speed` a second (slow), and before each pause between attempts
// (reconnecting, `slow` when the connection was ended as too slow).
//
// Throws RequestFailure for what the server or the connection did: a final status outside 200-299
// ("HTTP {code}: {reason}"), the last transport failure ("Connection failed: …", "Transfer
// interrupted: …"). Throws Failure, in the player's words, for the rest: an answer larger than the
// build or a part not asked for, a write failure (the system's message), too little room on the
// file system for the rest of the file (checked before its first byte is written), a disk that fills
// up (the file and its record are removed then, and the message says how much room the archive and
// `limits.installed_size` need). Throws Cancelled
// when `cancel` is set. The file and its record stay for the next attempt in every other case.
std::string download_archive(const std::string& url, const std::filesystem::path& file, std::string_view build_sha256,
                             const DownloadStatusCallback& report = {}, const DownloadLimits& limits = {},
                             const CancelFlag* cancel = nullptr);

// The record kept beside a partial download `file`: "part-{16 hexadecimal digits}.json" in its folder.
std::filesystem::path part_record_path(const std::filesystem::path& file);

// Removes `file` and its record.
void discard_download(const std::filesystem::path& file);

// Removes every download kept in `folder` whose record ties it to the build `build_sha256` (any
// letter case); a blank digest matches nothing.
void discard_downloads_of(const std::filesystem::path& folder, std::string_view build_sha256);

// Removes every download kept beside `file` but `file` itself: a partial of a build the host has
// since replaced would only take room.
void discard_downloads_other_than(const std::filesystem::path& file);

}  // namespace qv
