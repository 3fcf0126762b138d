#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/errors.h"
#include "install/download_status.h"
#include "install/index/file_index.h"
#include "install/index/part_paths.h"
#include "install/transfer_limits.h"

namespace qv {

// The server or the index cannot serve an update entry by entry; the whole archive is downloaded
// instead.
class DeltaUnusable : public Failure {
 public:
  using Failure::Failure;
};

// A piece whose bytes are not the content the index gives it (they do not unpack, or their digest
// differs): `entry` and `chunk` (-1 for the whole entry) name the piece.
class PieceMismatch : public DeltaUnusable {
 public:
  PieceMismatch(const std::string& message, const IndexEntry& mismatched, int mismatched_chunk,
                bool from_kept_bytes = false)
      : DeltaUnusable(message), entry(&mismatched), chunk(mismatched_chunk), kept_bytes(from_kept_bytes) {}

  const IndexEntry* entry;
  int chunk;
  bool kept_bytes;  // the piece began with bytes an earlier run kept (now removed)
};

// A whole entry whose record is at least this long keeps its bytes as they arrive
// (partial_record_path), so that a run stopped half way costs only what it had not received.
inline constexpr std::int64_t KEPT_RECORD_BYTES = 1 << 20;

// Neighbouring entries closer than this are fetched in one request, gap included.
inline constexpr std::int64_t COALESCE_GAP = 64 * 1024;

// What one stretch [first, end) of the archive brings: a whole entry (its record from the local
// header on), or one chunk of a chunked file (its packed bytes alone).
struct FetchPiece {
  std::int64_t first = 0;
  std::int64_t end = 0;
  const IndexEntry* entry = nullptr;
  int chunk = -1;  // the entry's chunk, or -1 for the whole entry
};

// The piece of a whole entry, and of the entry's chunk `chunk` (which lies after the packed bytes of
// the chunks before it).
FetchPiece whole_entry_piece(const IndexEntry& entry);
FetchPiece chunk_piece(const IndexEntry& entry, int chunk);

// One Range request: the bytes [first, end) of the archive and the pieces that lie in them.
struct FetchRun {
  std::int64_t first = 0;
  std::int64_t end = 0;
  std::vector<FetchPiece> pieces;
};

// `pieces` grouped into requests in archive order, neighbours closer than COALESCE_GAP joined.
// Throws DeltaUnusable when two pieces overlap.
std::vector<FetchRun> plan_fetch_runs(std::vector<FetchPiece> pieces);
// The same for whole entries (files).
std::vector<FetchRun> plan_fetch_runs(const std::vector<const IndexEntry*>& entries);

// The room the part of `piece` takes on the disk.
std::int64_t piece_room(const FetchPiece& piece);

// Fetches the runs' pieces from the archive at `url`, each unpacked into its part in `parts_dir`
// (a chunk's in chunk_parts_folder) and renamed to its final name once its content matches the
// index's digest. A whole entry of at least KEPT_RECORD_BYTES is fetched as its record, kept as it
// arrives and unpacked once whole; what an earlier run kept of it is taken first and only the rest
// asked for, and kept bytes that do not unpack to the entry's content are removed (PieceMismatch
// tells). Nothing is flushed to the disk here: the build is made durable once, before its swap. The
// requests share one connection and are bounded in time (bound_in_time). `progress_cb` runs after
// every 262144 bytes and at the end of each run, with the bytes received of all runs and their sum;
// the count never goes back.
//
// A request that is cut off, stalls, trickles or meets a passing refusal (408, 429, 5xx) is made
// again after a pause (RetryPacing) for the rest of its run, from the byte reached, inside the
// entry it stopped in; the fetch gives up after `limits.give_up` without a byte more, or once the
// whole fetch has had its bytes' time at the least speed and `limits.give_up` besides.
//
// Throws DeltaUnusable when an answer is not exactly the range asked for, or an entry fetched whole
// is named in its local header otherwise than its row (the name a whole install lays out: "\" as
// "/", below the lone top folder, the same one for every entry), PieceMismatch (the first
// such piece) when a piece's content is not what the index says; RequestFailure for a lasting refusal or, after giving
// up, the last failure ("Transfer interrupted: …" once the server had answered); Failure of the kind disk_space when
// the disk fills up (the unfinished part removed; the room named is that of the parts not yet whole and
// `limits.installed_size`, the room the update needs beyond its parts) and with the system's text for another failed
// write; Cancelled when `cancel` is set. Parts already whole stay for the next attempt.
//
// Before each pause `on_line`, when given, hears how the line stands, so a player never waits on a
// line that seems dead: "The host is sending very slowly — asking again in 4 s…" for a request ended
// as too slow, "Connection lost — asking again in 4 s…" for any other.
void fetch_entries(const std::string& url, const std::vector<FetchRun>& runs, const std::filesystem::path& parts_dir,
                   const ProgressCallback& progress_cb, const DownloadLimits& limits, const CancelFlag* cancel,
                   const LineReport& on_line = {});

// The text `on_line` hears before a pause of `pause` after `failure` (a request's failure).
std::string line_retry_text(const std::exception_ptr& failure, std::chrono::steady_clock::duration pause);

}  // namespace qv
