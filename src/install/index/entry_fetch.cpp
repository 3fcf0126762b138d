#include "install/index/entry_fetch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "core/c_file.h"
#include "core/own_folder.h"
#include "core/path_text.h"
#include "install/archive/entry_path.h"
#include "install/archive/entry_unpacker.h"
#include "install/digest.h"
#include "install/site/disk_space.h"
#include "net/bounded_get.h"
#include "net/curl_transfer.h"
#include "net/http_answer.h"
#include "net/request_failure.h"
#include "net/transfer_failure.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t REPORT_EVERY = 262144;
// How many names a part in the making tries before it gives up: each one taken is what an earlier
// attempt at the same part left.
constexpr int NAMES_TO_TRY = 100;
using Clock = std::chrono::steady_clock;

// What the entries of one fetch share: where their parts go, the room the parts not yet whole still
// need, and the room the update needs beyond its parts; a full disk tells the player both.
struct PartsFolder {
  fs::path folder;
  std::int64_t room_left = 0;
  std::int64_t room_beyond = 0;
  // The folder the archive wraps its build in ("" for none), as the first entry fetched whole shows it.
  std::optional<std::string> top{};
};

// Whether the name of an entry's local header (as text, entry_name_text) lays out the row's `path` in
// Game as a whole install of the archive does: "\" read as "/", a trailing "/" dropped, the build's lone top folder
// unwrapped, the same folder for every entry. A row named otherwise would make the update lay out
// another tree than the archive.
bool names_row(const std::optional<std::string>& text, const std::string& path, std::optional<std::string>& top) {
  if (!text) return false;
  std::string name = entry_test_name(*text);
  while (name.ends_with('/')) name.pop_back();
  if (!top) {
    if (name == path) {
      top = "";
      return true;
    }
    const std::string tail = "/" + path;
    if (!name.ends_with(tail) || name.size() == tail.size()) return false;
    const std::string folder = name.substr(0, name.size() - tail.size());
    if (folder.find('/') != std::string::npos) return false;
    top = folder;
    return true;
  }
  return name == (top->empty() ? path : *top + "/" + path);
}

// A failed write of `file`, a part or a kept record in the making. A full disk takes the unfinished
// file with it (when `remove` is set): kept, it would only hold the room the player is asked to free.
[[noreturn]] void fail_writing_part(const fs::path& file, bool remove, const PartsFolder& parts, int error_number) {
  if (is_disk_full(std::error_code(error_number, std::generic_category()))) {
    std::error_code ignored;
    if (remove) fs::remove(file, ignored);
    throw Failure(
        "The disk filled up while the changes were downloaded, so the unfinished part was removed.\n" +
            not_enough_space_message(parts.folder, parts.room_left + parts.room_beyond, available_space(parts.folder)),
        FailureKind::disk_space);
  }
  throw Failure("Cannot write " + path_to_utf8(file) + ": " + std::generic_category().message(error_number));
}

// One entry on its way into its part: unpacked, hashed and written as its bytes arrive. The part is
// written under a name of its own, created afresh, and renamed to its final name only once its
// content matched; it reaches the disk with the rest of the build, before the swap, and a part found
// after a restart is checked again before it is used.
class PartWriter {
 public:
  PartWriter(const FetchPiece& piece, PartsFolder& parts)
      : entry_(*piece.entry),
        parts_(parts),
        chunk_index_(piece.chunk),
        chunk_(piece.chunk >= 0 ? &entry_.chunks[static_cast<std::size_t>(piece.chunk)] : nullptr),
        final_(chunk_ != nullptr ? chunk_part_path(parts.folder, chunk_->digest)
                                 : part_path(parts.folder, entry_.sha256)),
        unpacker_(
            entry_.method, chunk_ != nullptr ? chunk_->packed_length : entry_.compressed_size,
            chunk_ != nullptr ? chunk_->length : entry_.size,
            [this](std::string_view bytes) {
              digest_.update(bytes);
              if (std::fwrite(bytes.data(), 1, bytes.size(), out_.get()) != bytes.size()) fail_writing(errno);
            },
            chunk_ != nullptr ? EntryUnpacker::Framing::chunk : EntryUnpacker::Framing::entry) {
    // The part is made exclusively under a name nothing stands at: whatever stands at another (what
    // an attempt cut off by a kill left, or a link planted there) is neither followed nor removed
    // here, and goes with the parts folder once the build is in place.
    for (int attempt = 0; !out_; ++attempt) {
      temporary_ = fs::path(final_) += ".part" + (attempt == 0 ? std::string() : "-" + std::to_string(attempt));
      out_ = create_c_file(temporary_);
      if (!out_ && (errno != EEXIST || attempt == NAMES_TO_TRY - 1)) fail_writing(errno);
    }
    created_ = true;
  }
  ~PartWriter() {
    if (out_) {
      out_.reset();
      std::error_code ignored;
      fs::remove(temporary_, ignored);
    }
  }
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  void feed(std::string_view bytes) {
    try {
      unpacker_.feed(bytes);
    } catch (const DeltaUnusable&) {
      throw;
    } catch (const Failure& failure) {
      if (write_failed_) throw;
      throw PieceMismatch(failure.what(), entry_, chunk_index_);  // not the bytes the index describes
    }
  }

  // Makes the part whole once its content proved to be the entry's.
  void finish() {
    try {
      unpacker_.finish();
    } catch (const Failure& failure) {
      if (write_failed_) throw;
      throw PieceMismatch(failure.what(), entry_, chunk_index_);
    }
    if (std::fclose(out_.release()) != 0) fail_writing(errno);
    const std::string digest = digest_.hex_digest();
    if (chunk_ != nullptr ? digest.substr(0, CHUNK_DIGEST_DIGITS) != chunk_->digest : digest != entry_.sha256) {
      std::error_code ignored;
      fs::remove(temporary_, ignored);
      throw PieceMismatch("The content of " + entry_.path + " does not match the build's file index.", entry_,
                          chunk_index_);
    }
    if (chunk_ == nullptr && !names_row(unpacker_.header_name(), entry_.path, parts_.top)) {
      std::error_code ignored;
      fs::remove(temporary_, ignored);
      throw DeltaUnusable("The build's file index names " + entry_.path + " otherwise than the archive does.");
    }
    std::error_code error;
    fs::rename(temporary_, final_, error);
    if (error) throw Failure("Cannot write " + path_to_utf8(final_) + ": " + error.message());
    parts_.room_left -= disk_room(chunk_ != nullptr ? chunk_->length : entry_.size);
  }

 private:
  [[noreturn]] void fail_writing(int error_number) {
    write_failed_ = true;
    out_.reset();
    fail_writing_part(temporary_, created_, parts_, error_number);
  }

  const IndexEntry& entry_;
  PartsFolder& parts_;
  int chunk_index_;          // the piece's chunk, or -1 for the whole entry
  const IndexChunk* chunk_;  // the chunk fetched, or none for the whole entry
  fs::path final_;
  fs::path temporary_;
  CFile out_;
  bool created_ = false;  // whether temporary_ is the part this writer made
  bool write_failed_ = false;
  Sha256 digest_;
  EntryUnpacker unpacker_;
};

bool keeps_record(const FetchPiece& piece) { return piece.chunk < 0 && piece.end - piece.first >= KEPT_RECORD_BYTES; }

// The bytes of `piece`'s record an earlier run kept; 0 when none are kept, or more than the record.
std::int64_t kept_record_bytes(const FetchPiece& piece, const fs::path& parts_dir) {
  if (!keeps_record(piece)) return 0;
  std::error_code error;
  const fs::path kept = partial_record_path(parts_dir, piece.entry->sha256);
  if (!fs::is_regular_file(fs::symlink_status(kept, error))) return 0;
  const auto size = static_cast<std::int64_t>(fs::file_size(kept, error));
  return error || size > piece.end - piece.first ? 0 : size;
}

// A large whole entry on its way into its part: its record is appended as it arrives to the kept
// record (what an earlier run kept of it first), and unpacked into its part once whole. A run
// stopped half way (Ctrl+C, a failed line) leaves the kept record for the next.
class RecordWriter {
 public:
  RecordWriter(const FetchPiece& piece, PartsFolder& parts, std::int64_t kept)
      : piece_(piece), parts_(parts), path_(partial_record_path(parts.folder, piece.entry->sha256)), kept_(kept > 0) {
    std::error_code ignored;
    if (kept_) {
      out_ = open_c_file(path_, "ab");
    } else {
      // Whatever stands at the name (a link planted there) is removed, never followed.
      fs::remove(path_, ignored);
      out_ = create_c_file(path_);
    }
    if (!out_) fail_writing(errno);
  }
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void feed(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_.get()) != bytes.size()) fail_writing(errno);
  }

  void finish() {
    if (std::fclose(out_.release()) != 0) fail_writing(errno);
    std::error_code ignored;
    try {
      PartWriter part(piece_, parts_);
      const CFile in = open_c_file(path_, "rb");
      if (!in) throw Failure("Cannot read " + path_to_utf8(path_) + ": " + std::generic_category().message(errno));
      std::string block(1 << 20, '\0');
      while (const std::size_t got = std::fread(block.data(), 1, block.size(), in.get())) {
        part.feed(std::string_view(block.data(), got));
      }
      if (std::ferror(in.get())) {
        throw Failure("Cannot read " + path_to_utf8(path_) + ": " + std::generic_category().message(errno));
      }
      part.finish();
    } catch (const PieceMismatch& mismatch) {
      // Bytes that are not the record's are not kept, nor asked for from where they end again.
      fs::remove(path_, ignored);
      throw PieceMismatch(mismatch.what(), *piece_.entry, -1, kept_);
    }
    fs::remove(path_, ignored);
  }

 private:
  [[noreturn]] void fail_writing(int error_number) {
    out_.reset();
    fail_writing_part(path_, true, parts_, error_number);
  }

  const FetchPiece& piece_;
  PartsFolder& parts_;
  fs::path path_;
  bool kept_;  // whether the record began with bytes an earlier run kept
  CFile out_;
};

// Hands the bytes of one run to the entries they belong to, skipping the gaps. It keeps its place,
// and the entry it is in the middle of, across the requests that bring the run.
class RunReader {
 public:
  RunReader(const FetchRun& run, PartsFolder& parts) : run_(run), parts_(parts), at_(run.first) {}

  // Takes what an earlier run kept of the first piece's record, and returns how many bytes: the
  // run's requests begin where they end.
  std::int64_t take_kept() {
    const FetchPiece& piece = run_.pieces.front();
    const std::int64_t kept = kept_record_bytes(piece, parts_.folder);
    if (kept == 0) return 0;
    record_ = std::make_unique<RecordWriter>(piece, parts_, kept);
    at_ = piece.first + kept;
    if (at_ == piece.end) end_piece();
    return kept;
  }

  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      if (next_ == run_.pieces.size()) return;  // the tail of the last entry's record
      const FetchPiece& piece = run_.pieces[next_];
      std::int64_t taken = 0;
      if (at_ < piece.first) {
        taken = std::min<std::int64_t>(piece.first - at_, static_cast<std::int64_t>(bytes.size()));
      } else {
        if (!writer_ && !record_) {
          if (keeps_record(piece)) {
            record_ = std::make_unique<RecordWriter>(piece, parts_, 0);
          } else {
            writer_ = std::make_unique<PartWriter>(piece, parts_);
          }
        }
        taken = std::min<std::int64_t>(piece.end - at_, static_cast<std::int64_t>(bytes.size()));
        const std::string_view own = bytes.substr(0, static_cast<std::size_t>(taken));
        record_ ? record_->feed(own) : writer_->feed(own);
      }
      at_ += taken;
      bytes.remove_prefix(static_cast<std::size_t>(taken));
      if (at_ == piece.end) end_piece();
    }
  }

  // The first byte of the run not yet received.
  std::int64_t at() const { return at_; }
  bool whole() const { return next_ == run_.pieces.size(); }

 private:
  void end_piece() {
    if (record_) {
      record_->finish();
      record_.reset();
    } else {
      writer_->finish();
      writer_.reset();
    }
    ++next_;
  }

  const FetchRun& run_;
  PartsFolder& parts_;
  std::int64_t at_;
  std::size_t next_ = 0;
  std::unique_ptr<PartWriter> writer_;
  std::unique_ptr<RecordWriter> record_;  // instead of writer_, for a large whole entry
};

// `runs` with a run begun at each piece whose record an earlier run kept in part, so that its
// request can begin where the kept bytes end.
std::vector<FetchRun> split_at_kept_records(const std::vector<FetchRun>& runs, const fs::path& parts_dir) {
  std::vector<FetchRun> split;
  for (const FetchRun& run : runs) {
    split.push_back({run.first, run.end, {}});
    for (const FetchPiece& piece : run.pieces) {
      if (!split.back().pieces.empty() && kept_record_bytes(piece, parts_dir) > 0) {
        split.back().end = split.back().pieces.back().end;
        split.push_back({piece.first, run.end, {}});
      }
      split.back().pieces.push_back(piece);
    }
  }
  return split;
}

// The bytes [from, end) of the archive and what became of the request for them.
class RangeRequest {
 public:
  RangeRequest(const std::string& url, const DownloadLimits& limits, const CancelFlag* cancel,
               ConnectionShare& connections)
      : url_(url), limits_(limits), cancel_(cancel), connections_(connections) {}

  // Asks for the rest of the run from where `reader` stands and feeds the answer to it; `on_bytes`
  // runs for each piece fed. Returns the failure to try again after (a cut, a stall, a passing
  // refusal), or nothing once the run's bytes all came. Throws DeltaUnusable for an answer that is
  // not the range asked for, RequestFailure for a lasting refusal.
  std::exception_ptr fetch(std::int64_t end, RunReader& reader, const std::function<void(std::string_view)>& on_bytes) {
    const std::int64_t from = reader.at();
    CurlTransfer transfer(url_, std::chrono::duration<double>(limits_.stall).count());
    transfer.share_connections(connections_);
    transfer.set_cancel(cancel_);
    transfer.add_header("Accept: */*");
    transfer.add_header("Range: bytes=" + std::to_string(from) + "-" + std::to_string(end - 1));
    bound_in_time(transfer, limits_, end - from);
    std::int64_t at = from;
    bool checked = false;
    bool refused = false;  // a passing status: its body is not the archive's
    transfer.set_body_sink([&](std::string_view piece) {
      if (!checked) {
        checked = true;
        refused = !check_answer(transfer, from, end);
      }
      if (refused) return;
      // A body past the range asked for would run on without end.
      if (static_cast<std::int64_t>(piece.size()) > end - at) {
        throw DeltaUnusable("The server sent more than the part of the archive asked for.");
      }
      at += static_cast<std::int64_t>(piece.size());
      on_bytes(piece);
    });
    const CURLcode result = transfer.perform();
    answered_ = answered_ || transfer.answer_began();
    if (!checked && transfer.answer_began()) refused = !check_answer(transfer, from, end);
    if (refused) {
      try {
        require_success_status(transfer);
      } catch (const RequestFailure&) {
        return std::current_exception();
      }
    }
    if (result != CURLE_OK) {
      // Once the server has answered, a failure is the line's, not a server out of reach.
      auto failure = transfer_failure(result, transfer.error_detail(), answered_);
      if (is_lasting_transfer_failure(result, transfer.error_detail())) throw failure;
      return std::make_exception_ptr(failure);
    }
    if (!reader.whole()) {
      return std::make_exception_ptr(RequestFailure("Transfer interrupted: the server sent less than announced"));
    }
    return nullptr;
  }

 private:
  // Whether the answer is the range asked for; false for a passing refusal. Throws RequestFailure
  // for a lasting one, DeltaUnusable for a server that does not serve the range.
  static bool check_answer(CurlTransfer& transfer, std::int64_t from, std::int64_t end) {
    if (is_passing_refusal(transfer.status())) return false;
    require_success_status(transfer);
    const auto range = answered_content_range(transfer);
    if (transfer.status() != 206 || !range || !is_asked_range(*range, {.first = from, .last = end - 1})) {
      throw DeltaUnusable("The server does not serve parts of the archive.");
    }
    return true;
  }

  const std::string& url_;
  const DownloadLimits& limits_;
  const CancelFlag* cancel_;
  ConnectionShare& connections_;
  bool answered_ = false;  // whether any request of this fetch was answered
};

}  // namespace

FetchPiece whole_entry_piece(const IndexEntry& entry) {
  return {entry.header_offset, entry.header_offset + entry.fetch_length, &entry, -1};
}

FetchPiece chunk_piece(const IndexEntry& entry, int chunk) {
  std::int64_t first = entry.data_offset;
  for (int i = 0; i < chunk; ++i) first += entry.chunks[static_cast<std::size_t>(i)].packed_length;
  return {first, first + entry.chunks[static_cast<std::size_t>(chunk)].packed_length, &entry, chunk};
}

std::vector<FetchRun> plan_fetch_runs(std::vector<FetchPiece> pieces) {
  std::ranges::sort(pieces, {}, &FetchPiece::first);
  std::vector<FetchRun> runs;
  for (const FetchPiece& piece : pieces) {
    if (!runs.empty() && piece.first < runs.back().end) {
      throw DeltaUnusable("The build's file index lists overlapping entries.");
    }
    if (runs.empty() || piece.first - runs.back().end >= COALESCE_GAP) runs.push_back({piece.first, piece.end, {}});
    runs.back().end = piece.end;
    runs.back().pieces.push_back(piece);
  }
  return runs;
}

std::vector<FetchRun> plan_fetch_runs(const std::vector<const IndexEntry*>& entries) {
  std::vector<FetchPiece> pieces;
  pieces.reserve(entries.size());
  for (const IndexEntry* entry : entries) pieces.push_back(whole_entry_piece(*entry));
  return plan_fetch_runs(std::move(pieces));
}

std::int64_t piece_room(const FetchPiece& piece) {
  return disk_room(piece.chunk >= 0 ? piece.entry->chunks[static_cast<std::size_t>(piece.chunk)].length
                                    : piece.entry->size);
}

std::string line_retry_text(const std::exception_ptr& failure, std::chrono::steady_clock::duration pause) {
  bool slow = false;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& thrown) {
    slow = std::string_view(thrown.what()).ends_with(SLOW_LINE_DETAIL);
  }
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(pause).count();
  return std::string(slow ? "The host is sending very slowly" : "Connection lost") + " — asking again in " +
         std::to_string(seconds) + " s…";
}

void fetch_entries(const std::string& url, const std::vector<FetchRun>& runs, const fs::path& parts_dir,
                   const ProgressCallback& progress_cb, const DownloadLimits& limits, const CancelFlag* cancel,
                   const LineReport& on_line) {
  make_own_folder(parts_dir);
  const bool chunks_wanted = std::ranges::any_of(runs, [](const FetchRun& run) {
    return std::ranges::any_of(run.pieces, [](const FetchPiece& piece) { return piece.chunk >= 0; });
  });
  if (chunks_wanted) {
    make_own_folder(chunk_parts_folder(parts_dir));
  }
  // Both sums are parts of sums the index was checked for: a run lies inside the archive, an
  // entry's size inside the build's.
  std::int64_t total = 0;
  PartsFolder parts{parts_dir, 0, limits.installed_size};
  for (const FetchRun& run : runs) {
    total += run.end - run.first;
    for (const FetchPiece& piece : run.pieces) parts.room_left += piece_room(piece);
  }
  std::int64_t received = 0;
  const auto report = [&] {
    if (progress_cb) progress_cb(received, total);
  };

  ConnectionShare connections;
  RangeRequest request(url, limits, cancel, connections);
  RetryPacing pacing(limits, cancel);
  // A line that trickles brings a little on every attempt: the fetch as a whole ends once its
  // bytes had time at the least speed and the retries their give-up time besides.
  const auto give_up_at = Clock::now() + limits.give_up + time_at_least_speed(limits, total);
  for (const FetchRun& run : split_at_kept_records(runs, parts_dir)) {
    RunReader reader(run, parts);
    received += reader.take_kept();
    const auto feed = [&](std::string_view piece) {
      // Split at every multiple of REPORT_EVERY, so the reports fall on the same bytes however the
      // answer arrives.
      while (!piece.empty()) {
        const auto taken = static_cast<std::size_t>(
            std::min<std::int64_t>(REPORT_EVERY - received % REPORT_EVERY, static_cast<std::int64_t>(piece.size())));
        reader.feed(piece.substr(0, taken));
        received += static_cast<std::int64_t>(taken);
        piece.remove_prefix(taken);
        if (received % REPORT_EVERY == 0) report();
      }
    };
    // A request cut off, stalled or refused for a moment is asked again for the rest of the run,
    // inside the entry it stopped in, until give_up passes without a byte more.
    while (!reader.whole()) {
      throw_if_cancelled(cancel);
      const std::int64_t from = reader.at();
      const std::exception_ptr failure = request.fetch(run.end, reader, feed);
      if (reader.at() > from) pacing.progressed();
      if (!failure) break;
      const auto pause = pacing.next_pause();
      if (!pause || Clock::now() + *pause >= give_up_at) std::rethrow_exception(failure);
      if (on_line) on_line(line_retry_text(failure, *pause));
      pacing.wait(*pause);
    }
    report();
  }
}

}  // namespace qv
