#include "install/entry_fetch.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#include "core/path_text.h"
#include "install/digest.h"
#include "install/entry_unpacker.h"
#include "install/http_answer.h"
#include "net/curl_transfer.h"
#include "net/request_failure.h"
#include "net/transfer_failure.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kReportEvery = 262144;

// A new file at `path`: whatever stood there goes first, so a link in its place is never written
// through.
std::ofstream fresh_file(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
  return std::ofstream(path, std::ios::binary | std::ios::trunc);
}

// One entry on its way into its part: unpacked, hashed and written as its bytes arrive.
class PartWriter {
 public:
  PartWriter(const IndexEntry& entry, const fs::path& parts_dir)
      : entry_(entry),
        final_(part_path(parts_dir, entry.sha256)),
        temporary_(fs::path(final_) += ".part"),
        out_(fresh_file(temporary_)),
        unpacker_(entry.method, entry.compressed_size, entry.size, [this](std::string_view bytes) {
          digest_.update(bytes);
          out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
          if (!out_) fail_writing();
        }) {
    if (!out_) fail_writing();
  }

  void feed(std::string_view bytes) {
    try {
      unpacker_.feed(bytes);
    } catch (const DeltaUnusable&) {
      throw;
    } catch (const Failure& failure) {
      if (!out_) throw;
      throw DeltaUnusable(failure.what());  // the bytes are not the entry the index describes
    }
  }

  // Makes the part whole once its content proved to be the entry's.
  void finish() {
    try {
      unpacker_.finish();
    } catch (const Failure& failure) {
      throw DeltaUnusable(failure.what());
    }
    out_.close();
    if (!out_) fail_writing();
    if (digest_.hex_digest() != entry_.sha256) {
      std::error_code ignored;
      fs::remove(temporary_, ignored);
      throw DeltaUnusable("The content of " + entry_.path + " does not match the build's file index.");
    }
    std::error_code error;
    fs::rename(temporary_, final_, error);
    if (error) throw Failure("Cannot write " + path_to_utf8(final_) + ": " + error.message());
  }

 private:
  [[noreturn]] void fail_writing() const {
    throw Failure("Cannot write " + path_to_utf8(temporary_) + ": " + std::generic_category().message(errno));
  }

  const IndexEntry& entry_;
  fs::path final_;
  fs::path temporary_;
  std::ofstream out_;
  Sha256 digest_;
  EntryUnpacker unpacker_;
};

// Hands the bytes of one run's answer to the entries they belong to, skipping the gaps.
class RunReader {
 public:
  RunReader(const FetchRun& run, const fs::path& parts_dir) : run_(run), parts_dir_(parts_dir), at_(run.first) {}

  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      if (next_ == run_.entries.size()) return;  // the tail of the last entry's record
      const IndexEntry& entry = *run_.entries[next_];
      const std::int64_t entry_end = entry.header_offset + entry.fetch_length;
      std::int64_t taken = 0;
      if (at_ < entry.header_offset) {
        taken = std::min<std::int64_t>(entry.header_offset - at_, static_cast<std::int64_t>(bytes.size()));
      } else {
        if (!writer_) writer_ = std::make_unique<PartWriter>(entry, parts_dir_);
        taken = std::min<std::int64_t>(entry_end - at_, static_cast<std::int64_t>(bytes.size()));
        writer_->feed(bytes.substr(0, static_cast<std::size_t>(taken)));
      }
      at_ += taken;
      bytes.remove_prefix(static_cast<std::size_t>(taken));
      if (at_ == entry_end) {
        writer_->finish();
        writer_.reset();
        ++next_;
      }
    }
  }

  bool whole() const { return next_ == run_.entries.size(); }

 private:
  const FetchRun& run_;
  const fs::path& parts_dir_;
  std::int64_t at_;
  std::size_t next_ = 0;
  std::unique_ptr<PartWriter> writer_;
};

std::optional<std::pair<std::int64_t, std::int64_t>> answered_range(CurlTransfer& transfer) {
  const std::string text = answer_header(transfer, "Content-Range").value_or("");
  long long first = -1;
  long long last = -1;
  if (std::sscanf(text.c_str(), "bytes %lld-%lld/", &first, &last) != 2) return std::nullopt;
  return std::pair<std::int64_t, std::int64_t>{first, last};
}

}  // namespace

std::vector<FetchRun> plan_fetch_runs(std::vector<const IndexEntry*> entries) {
  std::ranges::sort(entries, {}, &IndexEntry::header_offset);
  std::vector<FetchRun> runs;
  for (const IndexEntry* entry : entries) {
    const std::int64_t end = entry->header_offset + entry->fetch_length;
    if (!runs.empty() && entry->header_offset < runs.back().end) {
      throw DeltaUnusable("The build's file index lists overlapping entries.");
    }
    if (runs.empty() || entry->header_offset - runs.back().end >= COALESCE_GAP) {
      runs.push_back({entry->header_offset, end, {}});
    }
    runs.back().end = end;
    runs.back().entries.push_back(entry);
  }
  return runs;
}

fs::path part_path(const fs::path& parts_dir, const std::string& sha256) { return parts_dir / path_from_utf8(sha256); }

void fetch_entries(const std::string& url, const std::vector<FetchRun>& runs, const fs::path& parts_dir,
                   const ProgressCallback& progress_cb, const DownloadLimits& limits, const CancelFlag* cancel) {
  std::error_code error;
  // The parts are the launcher's own: a link in their folder's place is removed, never followed.
  if (fs::is_symlink(fs::symlink_status(parts_dir, error))) fs::remove(parts_dir, error);
  fs::create_directories(parts_dir, error);
  if (error) throw Failure("Cannot create " + path_to_utf8(parts_dir) + ": " + error.message());
  std::int64_t total = 0;
  for (const FetchRun& run : runs) total += run.end - run.first;
  std::int64_t received = 0;
  const auto report = [&] {
    if (progress_cb) progress_cb(received, total);
  };

  ConnectionShare connections;
  for (const FetchRun& run : runs) {
    throw_if_cancelled(cancel);
    CurlTransfer transfer(url, std::chrono::duration<double>(limits.stall).count());
    transfer.share_connections(connections);
    transfer.set_cancel(cancel);
    transfer.add_header("Accept: */*");
    transfer.add_header("Range: bytes=" + std::to_string(run.first) + "-" + std::to_string(run.end - 1));
    RunReader reader(run, parts_dir);
    std::int64_t run_received = 0;
    bool checked = false;
    transfer.set_body_sink([&](std::string_view piece) {
      if (!checked) {
        checked = true;
        require_success_status(transfer);
        const auto range = answered_range(transfer);
        if (transfer.status() != 206 || !range || range->first != run.first || range->second != run.end - 1) {
          throw DeltaUnusable("The server does not serve parts of the archive.");
        }
      }
      // A body past the range asked for would run on without end.
      run_received += static_cast<std::int64_t>(piece.size());
      if (run_received > run.end - run.first) {
        throw DeltaUnusable("The server sent more than the part of the archive asked for.");
      }
      // Split at every multiple of kReportEvery, so the reports fall on the same bytes however the
      // answer arrives.
      while (!piece.empty()) {
        const auto taken = static_cast<std::size_t>(
            std::min<std::int64_t>(kReportEvery - received % kReportEvery, static_cast<std::int64_t>(piece.size())));
        reader.feed(piece.substr(0, taken));
        received += static_cast<std::int64_t>(taken);
        piece.remove_prefix(taken);
        if (received % kReportEvery == 0) report();
      }
    });
    const CURLcode result = transfer.perform();
    if (!checked && transfer.answer_began()) {
      require_success_status(transfer);
      throw DeltaUnusable("The server does not serve parts of the archive.");
    }
    if (result != CURLE_OK) {
      throw transfer_failure(result, transfer.error_detail(), transfer.answer_began());
    }
    if (!reader.whole()) throw RequestFailure("Transfer interrupted: the server sent less than announced");
    report();
  }
}

}  // namespace qv
