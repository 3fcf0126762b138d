#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.h"

namespace qv {

// Told as bytes arrive: the bytes received so far and the total expected (0 when unknown).
using ProgressCallback = std::function<void(std::int64_t received, std::int64_t total)>;

// Where a download of the whole archive stands, as the player follows it.
struct DownloadStatus {
  enum class Phase {
    receiving,     // bytes arrive
    resuming,      // a connection is asked to go on from `resume_at`
    quiet,         // the connection is open, but no byte has come for `quiet`
    reconnecting,  // the connection was lost (or stayed quiet for the stall limit); the next starts in `next_try`
  };
  Phase phase = Phase::receiving;
  // The furthest point the file has reached over all attempts, bytes kept from earlier runs included:
  // never smaller than in an earlier report, even when a host starts the body again from its first byte.
  std::int64_t reached = 0;
  std::int64_t total = 0;                 // the whole size; 0 while unknown
  std::int64_t kept_at_start = 0;         // the bytes earlier runs had left, which this run did not receive
  std::int64_t resume_at = 0;             // resuming: the byte the new connection starts from
  std::chrono::milliseconds quiet{0};     // quiet, or reconnecting after a stall: how long no byte has come
  std::chrono::milliseconds next_try{0};  // quiet: until the connection is replaced; reconnecting: until the next one
};
using DownloadStatusCallback = std::function<void(const DownloadStatus&)>;

// How long a download waits before it reconnects, and before it gives up; how large it may grow.
struct DownloadLimits {
  // No byte for this long: the connection counts as dead and is replaced.
  std::chrono::milliseconds stall{30000};
  // No progress across all attempts for this long: the download fails.
  std::chrono::milliseconds give_up{600000};
  // The pause before the first reconnection, doubled after each one without progress up to `longest_pause`.
  std::chrono::milliseconds first_pause{1000};
  std::chrono::milliseconds longest_pause{8000};
  // An open connection that brings nothing is reported at every whole multiple of this.
  std::chrono::milliseconds quiet_report_every{5000};
  // Fewer bytes than this a second, over each stretch of `stall`, and a request of an update by the
  // build's file index counts as stalled as well: a line that trickles is no better than a quiet one.
  std::int64_t least_speed = 1024;
  // The build's size as the manifest states it; 0 when it states none. No answer may make the file
  // larger than this, nor than the whole size the answer itself gives.
  std::int64_t stated_size = 0;
  // The size of the build once unpacked, when known: the room it needs beside the archive, told
  // to the player when the disk fills up.
  std::int64_t installed_size = 0;
};

// The pauses between the attempts of a request that is tried again after a failure: from
// `limits.first_pause`, doubled after each one up to `limits.longest_pause`, back to the first after
// progress; none once `limits.give_up` has passed without progress.
class RetryPacing {
 public:
  using Clock = std::chrono::steady_clock;

  RetryPacing(const DownloadLimits& limits, const CancelFlag* cancel)
      : limits_(limits), cancel_(cancel), pause_(limits.first_pause), last_progress_(Clock::now()) {}

  // The last attempt brought something new.
  void progressed() {
    last_progress_ = Clock::now();
    pause_ = limits_.first_pause;
  }
  // The pause before the next attempt, never past the give-up time; nothing once that has come.
  std::optional<Clock::duration> next_pause();
  // Waits `pause`, cut short by Cancelled when the window closes.
  void wait(Clock::duration pause) const;

 private:
  const DownloadLimits& limits_;
  const CancelFlag* cancel_;
  Clock::duration pause_;
  Clock::time_point last_progress_;
};

// Brings `file` to the whole body of `url` and returns the SHA-256 of its bytes (64 lower-case
// hexadecimal digits), computed as they arrive so the file is never read again.
//
// A record in the same folder ("part-{digits}.json", named after the file so that any file name
// leaves room for it) ties the bytes kept in the file to `url` and to the build's `build_sha256`.
// Kept bytes of the same build are hashed first and only the rest is asked for, with a Range request
// guarded by If-Range (the first answer's strong ETag, else its Last-Modified); a 206 whose
// Content-Range starts where the file ends is appended, a 200 or a 416 starts the file afresh, as
// does anything kept for another URL or build, a record that does not hold what this code writes, or
// anything but a regular file in the file's place (a link is removed, never followed). A folder that
// is a link is refused. A file already whole is only hashed.
//
// The file never grows past the whole size the answer gives (Content-Length or Content-Range), else
// `limits.stated_size`, else the room the disk had when the answer began.
//
// A connection that drops, ends early or sends nothing for `limits.stall` is replaced after a pause
// (from `limits.first_pause`, doubled up to `limits.longest_pause`, back to the first after
// progress), and the download goes on from its last byte. Progress is the furthest point the file
// has reached over all attempts, so a host that starts again from the first byte and breaks off at
// the same place makes none; the download fails after `limits.give_up` without progress, with the
// last transport failure's text ("… timed out" for a stall). An answer that trying again cannot
// mend fails at once: a part of the file in answer to a request for the whole, a body past the
// file's size, a body framed wrongly.
//
// `report` runs after every 262144 bytes received and once at the end of each answer (receiving),
// before each request that goes on from kept bytes (resuming), every `limits.quiet_report_every`
// while an open connection brings nothing (quiet), and before each pause between attempts
// (reconnecting).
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
