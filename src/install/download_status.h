#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace qv {

// Told as bytes come in (or, for a check, are hashed): the bytes so far and the total expected (0 when
// unknown).
using ProgressCallback = std::function<void(std::int64_t received, std::int64_t total)>;

// Told how the line of an update from the file index stands while it waits to ask again.
using LineReport = std::function<void(const std::string& text)>;

// Where a download stands, as the player follows it: of the whole archive, or of an update's
// changed files alone (`changes`).
struct DownloadStatus {
  enum class Phase {
    receiving,     // bytes arrive
    resuming,      // a connection is asked to go on from `resume_at`
    quiet,         // the connection is open, but no byte has come for `quiet`
    slow,          // bytes come, fewer a second than the least speed: the connection is replaced if it stays so
    reconnecting,  // the connection was lost, quiet for the stall limit or too slow; the next starts in `next_try`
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
  bool slow = false;                      // reconnecting: the connection brought bytes, too few a second
  // An update from the file index: `reached` and `total` count the changed files' bytes it fetches
  // (total 0: nothing to fetch), not the archive's.
  bool changes = false;
};
using DownloadStatusCallback = std::function<void(const DownloadStatus&)>;

}  // namespace qv
