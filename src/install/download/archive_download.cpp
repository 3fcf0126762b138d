#include "install/download/archive_download.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/atomic_file.h"
#include "core/c_file.h"
#include "core/errors.h"
#include "core/file_name.h"
#include "core/json_text.h"
#include "core/own_folder.h"
#include "core/path_text.h"
#include "core/text.h"
#include "install/digest.h"
#include "install/digest_text.h"
#include "install/download/background_digest.h"
#include "install/site/disk_space.h"
#include "net/curl_transfer.h"
#include "net/http_answer.h"
#include "net/request_failure.h"
#include "net/transfer_failure.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t BLOCK_SIZE = 262144;

bool is_record_name(const std::string& name) {
  return name.size() == 26 && name.starts_with("part-") && name.ends_with(".json");
}

// What the bytes kept in the file belong to.
struct PartRecord {
  std::string file;  // the kept file's name in its folder
  std::string url;
  std::string sha256;
  std::string validator;   // for If-Range: a strong ETag or a Last-Modified date; "" when the server gave neither
  std::int64_t total = 0;  // the whole file's size, 0 when unknown
};

// A validator goes back to the server in a header line: printable ASCII only, of a sane length.
bool is_sendable_validator(std::string_view validator) {
  return validator.size() <= 1024 && std::ranges::all_of(validator, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The record in `record_file`; nothing when it is missing, damaged or holds values no download of
// ours would have written (it may have been edited, and what it says is sent to the server).
std::optional<PartRecord> read_record_file(const fs::path& record_file) {
  try {
    const Json json = decode_json_body(read_file_bytes(record_file, 65536));
    if (!json.is_object()) return std::nullopt;
    PartRecord record{json.value("file", ""), json.value("url", ""), json.value("sha256", ""),
                      json.value("validator", ""), json.value("total", std::int64_t{0})};
    if (!is_plain_file_name(record.file) || !is_sendable_validator(record.validator) || record.total < 0)
      return std::nullopt;
    return record;
  } catch (const std::exception&) {
    return std::nullopt;  // missing or damaged: nothing kept can be trusted
  }
}

std::optional<PartRecord> read_record(const fs::path& file) {
  auto record = read_record_file(part_record_path(file));
  if (record && record->file != path_to_utf8(file.filename())) return std::nullopt;
  return record;
}

void write_record(const fs::path& file, const PartRecord& record) {
  const Json json = {{"file", record.file},
                     {"url", record.url},
                     {"sha256", record.sha256},
                     {"validator", record.validator},
                     {"total", record.total}};
  write_file_atomically(part_record_path(file), dump_file_form(json));
}

// The validator that makes a later Range request safe: a strong ETag, else Last-Modified.
std::string validator_of(CurlTransfer& transfer) {
  if (const auto etag = answer_header(transfer, "ETag"); etag && !etag->empty() && !etag->starts_with("W/")) {
    return *etag;
  }
  return answer_header(transfer, "Last-Modified").value_or("");
}

class ArchiveDownload {
 public:
  ArchiveDownload(const std::string& url, const fs::path& file, std::string_view build_sha256,
                  const DownloadStatusCallback& report, const DownloadLimits& limits, const CancelFlag* cancel)
      : url_(url), file_(file), report_(report), limits_(limits), cancel_(cancel) {
    record_.file = path_to_utf8(file.filename());
    record_.url = url;
    record_.sha256 = std::string(build_sha256);
  }

  std::string run() {
    prepare_folder();
    take_kept_bytes();
    furthest_ = size_;
    kept_at_start_ = size_;
    if (record_.total > 0 && size_ == record_.total) {
      report(DownloadStatus::Phase::receiving);
      return digest_.hex_digest();
    }

    // Progress is the furthest point the file has reached over all attempts: an attempt that starts
    // again from the first byte and stops short of it again has brought nothing.
    std::int64_t furthest_before = furthest_;
    RetryPacing pacing(limits_, cancel_);
    bool answered = false;  // whether any answer arrived in this run
    for (;;) {
      throw_if_cancelled(cancel_);
      if (size_ > 0) report(DownloadStatus::Phase::resuming);
      const Outcome outcome = attempt(answered);
      if (outcome == Outcome::whole) return digest_.hex_digest();
      if (outcome == Outcome::hopeless) std::rethrow_exception(last_failure_);
      if (outcome == Outcome::start_afresh) start_afresh();
      // A host that cannot be reached at all is reported at once, as before any download began.
      if (!answered) std::rethrow_exception(last_failure_);
      // A line too slow to be worth keeping brings no progress, however many bytes it trickled.
      if (furthest_ > furthest_before && !slow_) {
        furthest_before = furthest_;
        pacing.progressed();
      }
      const auto pause = pacing.next_pause();
      if (!pause) std::rethrow_exception(last_failure_);
      report(DownloadStatus::Phase::reconnecting, stalled_ ? limits_.stall : Clock::duration::zero(), *pause);
      pacing.wait(*pause);
    }
  }

 private:
  enum class Outcome { whole, cut_off, start_afresh, hopeless };

  // Thrown by the body sink when the answer goes past what the file may hold.
  struct Overflow {};

  // The download's folder must be a folder of its own: one that is a link would put the file, and
  // what is written through it, somewhere else.
  void prepare_folder() const { make_own_folder(file_.parent_path()); }

  // Keeps the bytes an earlier attempt left for this URL and build, hashing them; else starts empty.
  // Only a regular file is kept: anything else in its place (a link above all) is removed, never
  // followed.
  void take_kept_bytes() {
    const auto kept = read_record(file_);
    std::error_code error;
    const bool regular = fs::is_regular_file(fs::symlink_status(file_, error));
    const auto size = regular ? fs::file_size(file_, error) : 0;
    if (kept && regular && !error && kept->url == record_.url && kept->sha256 == record_.sha256 &&
        (kept->total == 0 || static_cast<std::int64_t>(size) <= kept->total)) {
      try {
        feed_file(
            file_, [this](std::string_view bytes) { digest_.update(bytes); }, static_cast<std::int64_t>(size));
        record_ = *kept;
        size_ = static_cast<std::int64_t>(size);
        return;
      } catch (const Failure&) {
        digest_.reset();  // unreadable: fetched again
      }
    }
    discard_download(file_);
  }

  void start_afresh() {
    size_ = 0;
    digest_.reset();
    record_.validator.clear();
    record_.total = 0;
  }

  // The most bytes the file may hold: the whole size the answer gives, else the build's stated size,
  // else what the disk had free when the answer began.
  std::int64_t most_bytes() const {
    if (record_.total > 0) return record_.total;
    if (limits_.stated_size > 0) return limits_.stated_size;
    return size_ + free_space_;
  }

  Outcome attempt(bool& answered) {
    CurlTransfer transfer(url_, std::chrono::duration<double>(limits_.stall).count());
    transfer.set_cancel(cancel_);
    require_least_speed(transfer, limits_);
    transfer.add_header("Accept: */*");
    const std::int64_t from = size_;
    stalled_ = false;
    slow_ = false;
    if (from > 0) {
      transfer.add_header("Range: bytes=" + std::to_string(from) + "-");
      if (!record_.validator.empty()) transfer.add_header("If-Range: " + record_.validator);
    }
    curl_easy_setopt(transfer.handle(), CURLOPT_BUFFERSIZE, static_cast<long>(BLOCK_SIZE));

    CFile out;
    std::optional<Outcome> refusal;  // set when the answer's body is not to be kept
    // libcurl hands over 16 KiB at a time; the file is written, and the digest fed, a block at a time.
    std::string block;
    block.reserve(static_cast<std::size_t>(BLOCK_SIZE));
    const auto keep_block = [&] {
      if (block.empty()) return;
      if (std::fwrite(block.data(), 1, block.size(), out.get()) != block.size()) fail_writing(errno);
      size_ += static_cast<std::int64_t>(block.size());
      furthest_ = std::max(furthest_, size_);
      digest_.update(block);  // takes the bytes, leaving `block` empty
      block.reserve(static_cast<std::size_t>(BLOCK_SIZE));
      report(DownloadStatus::Phase::receiving);
    };
    bool began = false;
    std::int64_t arrived = 0;  // the body's bytes in this attempt, kept or not yet
    transfer.set_body_sink([&](std::string_view piece) {
      arrived += static_cast<std::int64_t>(piece.size());
      if (!began) {
        began = true;
        refusal = begin_answer(transfer, from, out);
      }
      if (refusal) return;
      if (static_cast<std::int64_t>(block.size() + piece.size()) > most_bytes() - size_) throw Overflow{};
      // Pieces are split at block boundaries, so each report counts exactly the bytes already kept.
      while (!piece.empty()) {
        const std::size_t taken = std::min(piece.size(), static_cast<std::size_t>(BLOCK_SIZE) - block.size());
        block.append(piece.substr(0, taken));
        piece.remove_prefix(taken);
        if (block.size() == static_cast<std::size_t>(BLOCK_SIZE)) {
          keep_block();
          throw_if_cancelled(cancel_);
        }
      }
    });

    // The player hears of a quiet line at every whole multiple of quiet_report_every, up to the stall,
    // and of a slow one after every such stretch that brought bytes, fewer than the least speed's.
    Clock::duration quiet_reported{0};
    auto stretch_end = Clock::now() + limits_.quiet_report_every;
    std::int64_t arrived_before_stretch = 0;
    transfer.set_idle_watch([&](Clock::duration idle) {
      const Clock::duration every = limits_.quiet_report_every;
      if (const auto now = Clock::now(); now >= stretch_end) {
        const std::int64_t least = static_cast<std::int64_t>(static_cast<double>(limits_.least_speed) *
                                                             std::chrono::duration<double>(every).count());
        const std::int64_t came = arrived - arrived_before_stretch;
        if (came > 0 && came < least && idle < every) report(DownloadStatus::Phase::slow);
        stretch_end = now + every;
        arrived_before_stretch = arrived;
      }
      const auto whole = idle - idle % every;
      if (whole < every || whole <= quiet_reported) return;
      quiet_reported = whole;
      report(DownloadStatus::Phase::quiet, whole, limits_.stall - whole);
    });

    CURLcode result = CURLE_OK;
    bool overflowed = false;
    try {
      result = transfer.perform();
    } catch (const Overflow&) {
      overflowed = true;
    }
    answered = answered || transfer.answer_began();
    // An answer without a body (an empty file, a refusal) still decides by its status.
    if (!began && transfer.answer_began()) {
      began = true;
      refusal = begin_answer(transfer, from, out);
    }
    if (out) {
      keep_block();  // the end of the answer, or what came before it was cut off
      if (std::fclose(out.release()) != 0) fail_writing(errno);
    }
    if (refusal) return *refusal;
    if (overflowed) {
      if (record_.total == 0 && limits_.stated_size == 0) {
        throw Failure(not_enough_space_message(file_.parent_path(), most_bytes() + 1, free_space_),
                      FailureKind::disk_space);
      }
      // The size is the launcher's own judgement of the answer, in the player's words.
      last_failure_ = std::make_exception_ptr(Failure("The server sent more than the build's size (" +
                                                      size_text(most_bytes(), false) +
                                                      "), so the download was stopped. Tell the host."));
      return Outcome::hopeless;
    }
    if (result == CURLE_OK) {
      if (record_.total == 0 || size_ >= record_.total) return Outcome::whole;
      last_failure_ =
          std::make_exception_ptr(RequestFailure("Transfer interrupted: the server sent less than announced"));
      return Outcome::cut_off;
    }
    slow_ = result == CURLE_OPERATION_TIMEDOUT && transfer.error_detail() == SLOW_LINE_DETAIL;
    stalled_ = result == CURLE_OPERATION_TIMEDOUT && !slow_;
    last_failure_ = std::make_exception_ptr(transfer_failure(result, transfer.error_detail(), transfer.answer_began()));
    return is_lasting_transfer_failure(result, transfer.error_detail()) ? Outcome::hopeless : Outcome::cut_off;
  }

  // Reads the answer's status and headers before its first byte is kept. Returns what to do instead
  // of keeping the body: start afresh when the server could not serve the range asked for (416, or a
  // Content-Range that does not continue the file); give up when it answers a request for the whole
  // file with a part of it, or with a file larger than the build.
  std::optional<Outcome> begin_answer(CurlTransfer& transfer, std::int64_t from, CFile& out) {
    const long status = transfer.status();
    if (from > 0 && status == 416) return Outcome::start_afresh;
    require_success_status(transfer);
    if (status == 206) {
      const auto range = answered_content_range(transfer);
      if (!range || range->first != from) {
        if (from > 0) return Outcome::start_afresh;
        last_failure_ = std::make_exception_ptr(Failure("The server sent a part of the file that was not asked for."));
        return Outcome::hopeless;
      }
      record_.total = range->total >= 0 ? range->total : from + announced_length(transfer);
    } else {
      // The whole body, from its first byte: whatever was kept is dropped.
      if (from > 0) {
        size_ = 0;
        digest_.reset();
      }
      record_.total = announced_length(transfer);
      record_.validator = validator_of(transfer);
      if (!is_sendable_validator(record_.validator)) record_.validator.clear();
    }
    if (record_.total > 0 && limits_.stated_size > 0 && record_.total > limits_.stated_size) {
      last_failure_ = std::make_exception_ptr(
          Failure("The server's file (" + size_text(record_.total, false) + ") is larger than the build (" +
                  size_text(limits_.stated_size, false) + "), so it was not downloaded. Tell the host."));
      return Outcome::hopeless;
    }
    free_space_ = available_space(file_.parent_path());
    const std::int64_t rest = (record_.total > 0 ? record_.total : limits_.stated_size) - size_;
    // The build is unpacked beside its archive, so the room for both is asked for before the first byte.
    if (rest > 0) require_free_space(file_.parent_path(), rest + limits_.installed_size);
    write_record(file_, record_);

    out = open_c_file(file_, "ab");  // made when missing
    if (!out) fail_writing(errno);
    // Unbuffered: each block goes to the system at once, so a failed write reports its own error.
    std::setvbuf(out.get(), nullptr, _IONBF, 0);
    std::error_code error;
    fs::resize_file(file_, static_cast<std::uintmax_t>(size_), error);
    if (error) throw Failure("Cannot write " + path_to_utf8(file_) + ": " + error.message());
    return std::nullopt;
  }

  void report(DownloadStatus::Phase phase, Clock::duration quiet = {}, Clock::duration next_try = {}) const {
    if (!report_) return;
    using std::chrono::milliseconds;
    report_({.phase = phase,
             .reached = furthest_,
             .total = record_.total,
             .kept_at_start = kept_at_start_,
             .resume_at = size_,
             .quiet = std::chrono::floor<milliseconds>(quiet),
             .next_try = std::chrono::ceil<milliseconds>(std::max(next_try, Clock::duration::zero())),
             .slow = phase == DownloadStatus::Phase::reconnecting && slow_});
  }

  // A full disk takes the partial file with it: kept, it would only hold the room the player is asked
  // to free.
  [[noreturn]] void fail_writing(int error_number) const {
    if (is_disk_full(std::error_code(error_number, std::generic_category()))) {
      discard_download(file_);
      const std::int64_t archive = record_.total > 0 ? record_.total : std::max(limits_.stated_size, size_ + 1);
      throw Failure("The disk filled up during the download, so the part already downloaded was removed.\n" +
                        not_enough_space_message(file_.parent_path(), archive + limits_.installed_size,
                                                 available_space(file_.parent_path())),
                    FailureKind::disk_space);
    }
    throw Failure("Cannot write " + path_to_utf8(file_) + ": " + std::generic_category().message(error_number));
  }

  const std::string& url_;
  const fs::path& file_;
  const DownloadStatusCallback& report_;
  const DownloadLimits& limits_;
  const CancelFlag* cancel_;
  PartRecord record_;
  BackgroundSha256 digest_;
  std::int64_t size_ = 0;           // bytes in the file, all of them fed to the digest
  std::int64_t furthest_ = 0;       // the most bytes the file has held in this run
  std::int64_t kept_at_start_ = 0;  // what earlier runs had left
  bool stalled_ = false;            // whether the last attempt ended for want of data
  bool slow_ = false;               // whether it ended bringing too few bytes a second
  std::int64_t free_space_ = std::numeric_limits<std::int64_t>::max() / 2;  // when the answer began
  // Why the last attempt did not bring the whole file: a RequestFailure for what the server or the
  // connection did, a Failure in the player's words for an answer that cannot be the build.
  std::exception_ptr last_failure_;
};

}  // namespace

fs::path part_record_path(const fs::path& file) {
  // Named after the file's name but never longer, so any name the file system takes for the archive
  // also leaves room for its record.
  Sha256 name_digest;
  name_digest.update(path_to_utf8(file.filename()));
  return file.parent_path() / path_from_utf8("part-" + name_digest.hex_digest().substr(0, 16) + ".json");
}

std::string download_archive(const std::string& url, const fs::path& file, std::string_view build_sha256,
                             const DownloadStatusCallback& report, const DownloadLimits& limits,
                             const CancelFlag* cancel) {
  return ArchiveDownload(url, file, build_sha256, report, limits, cancel).run();
}

void discard_download(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
  fs::remove(part_record_path(file), ignored);
}

namespace {

// Removes every download kept in `folder` whose record says `discard` of it.
void discard_downloads_where(const fs::path& folder, const std::function<bool(const PartRecord&)>& discard) {
  std::vector<fs::path> chosen;
  std::error_code error;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    if (!is_record_name(path_to_utf8(it->path().filename()))) continue;
    const auto record = read_record_file(it->path());
    if (record && discard(*record)) chosen.push_back(folder / path_from_utf8(record->file));
  }
  for (const auto& file : chosen) discard_download(file);
}

}  // namespace

void discard_downloads_of(const fs::path& folder, std::string_view build_sha256) {
  const std::string wanted = comparable_digest(build_sha256);
  if (wanted.empty()) return;
  discard_downloads_where(folder, [&](const PartRecord& record) { return comparable_digest(record.sha256) == wanted; });
}

void discard_downloads_other_than(const fs::path& file) {
  const std::string kept = path_to_utf8(file.filename());
  discard_downloads_where(file.parent_path(), [&](const PartRecord& record) { return record.file != kept; });
}

}  // namespace qv
