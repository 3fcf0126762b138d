#include "install/archive_download.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/path_text.h"
#include "core/text.h"
#include "install/background_digest.h"
#include "install/digest.h"
#include "install/disk_space.h"
#include "install/http_answer.h"
#include "net/curl_transfer.h"
#include "net/transfer_failure.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kBlockSize = 262144;

fs::path record_path(const fs::path& file) {
  fs::path record = file;
  record += ".part.json";
  return record;
}

// What the bytes kept in the file belong to.
struct PartRecord {
  std::string url;
  std::string sha256;
  std::string validator;   // for If-Range: a strong ETag or a Last-Modified date; "" when the server gave neither
  std::int64_t total = 0;  // the whole file's size, 0 when unknown
};

std::optional<PartRecord> read_record(const fs::path& file) {
  try {
    const Json json = decode_json_body(read_file_bytes(record_path(file)));
    if (!json.is_object()) return std::nullopt;
    return PartRecord{json.value("url", ""), json.value("sha256", ""), json.value("validator", ""),
                      json.value("total", std::int64_t{0})};
  } catch (const std::exception&) {
    return std::nullopt;  // missing or damaged: nothing kept can be trusted
  }
}

void write_record(const fs::path& file, const PartRecord& record) {
  const Json json = {
      {"url", record.url}, {"sha256", record.sha256}, {"validator", record.validator}, {"total", record.total}};
  write_file_atomically(record_path(file), dump_file_form(json));
}

// "bytes 100-999/1000": the first byte sent and the whole size (-1 for "*").
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t total = -1;
};

std::optional<std::int64_t> whole_number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<ContentRange> parse_content_range(std::string_view text) {
  if (!text.starts_with("bytes ")) return std::nullopt;
  text.remove_prefix(6);
  const auto dash = text.find('-');
  const auto slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const auto first = whole_number(text.substr(0, dash));
  if (!first) return std::nullopt;
  const std::string_view total = text.substr(slash + 1);
  if (total == "*") return ContentRange{*first, -1};
  const auto whole = whole_number(total);
  if (!whole) return std::nullopt;
  return ContentRange{*first, *whole};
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
                  const ProgressCallback& progress_cb, const DownloadLimits& limits, const CancelFlag* cancel)
      : url_(url), file_(file), progress_cb_(progress_cb), limits_(limits), cancel_(cancel) {
    record_.url = url;
    record_.sha256 = std::string(build_sha256);
  }

  std::string run() {
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    if (error) throw Failure("Cannot create " + path_to_utf8(file_.parent_path()) + ": " + error.message());
    take_kept_bytes();
    if (record_.total > 0 && size_ == record_.total) {
      report();
      return digest_.hex_digest();
    }

    auto last_progress = Clock::now();
    auto pause = limits_.first_pause;
    bool answered = false;  // whether any answer arrived in this run
    for (;;) {
      throw_if_cancelled(cancel_);
      const bool resuming = size_ > 0;
      received_ = 0;
      const Outcome outcome = attempt(answered);
      if (outcome == Outcome::whole) return digest_.hex_digest();
      if (outcome == Outcome::start_afresh) {
        start_afresh();
        if (resuming) continue;  // asked again at once, without a range
      }
      if (received_ > 0) {
        last_progress = Clock::now();
        pause = limits_.first_pause;
        continue;
      }
      // A host that cannot be reached at all is reported at once, as before any download began.
      if (!answered) throw Failure(last_failure_);
      const auto waited = Clock::now() - last_progress;
      if (waited >= limits_.give_up) throw Failure(last_failure_);
      wait(std::min<Clock::duration>(pause, limits_.give_up - waited));
      pause = std::min(pause * 2, limits_.longest_pause);
    }
  }

 private:
  enum class Outcome { whole, cut_off, start_afresh };

  // Keeps the bytes an earlier attempt left for this URL and build, hashing them; else starts empty.
  void take_kept_bytes() {
    const auto kept = read_record(file_);
    std::error_code error;
    const auto size = fs::file_size(file_, error);
    if (kept && !error && kept->url == record_.url && kept->sha256 == record_.sha256 &&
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

  Outcome attempt(bool& answered) {
    CurlTransfer transfer(url_, std::chrono::duration<double>(limits_.stall).count());
    transfer.set_cancel(cancel_);
    transfer.add_header("Accept: */*");
    const std::int64_t from = size_;
    if (from > 0) {
      transfer.add_header("Range: bytes=" + std::to_string(from) + "-");
      if (!record_.validator.empty()) transfer.add_header("If-Range: " + record_.validator);
    }
    curl_easy_setopt(transfer.handle(), CURLOPT_BUFFERSIZE, static_cast<long>(kBlockSize));

    std::ofstream out;
    bool began = false;
    bool refused_range = false;
    // libcurl hands over 16 KiB at a time; the file is written, and the digest fed, a block at a time.
    std::string block;
    block.reserve(static_cast<std::size_t>(kBlockSize));
    const auto keep_block = [&] {
      if (block.empty()) return;
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      if (!out) fail_writing(errno);
      size_ += static_cast<std::int64_t>(block.size());
      received_ += static_cast<std::int64_t>(block.size());
      digest_.update(block);  // takes the bytes, leaving `block` empty
      block.reserve(static_cast<std::size_t>(kBlockSize));
      report();
    };
    transfer.set_body_sink([&](std::string_view piece) {
      if (!began) {
        began = true;
        refused_range = !begin_answer(transfer, from, out);
      }
      if (refused_range) return;
      // Pieces are split at block boundaries, so each report counts exactly the bytes already kept.
      while (!piece.empty()) {
        const std::size_t taken = std::min(piece.size(), static_cast<std::size_t>(kBlockSize) - block.size());
        block.append(piece.substr(0, taken));
        piece.remove_prefix(taken);
        if (block.size() == static_cast<std::size_t>(kBlockSize)) {
          keep_block();
          throw_if_cancelled(cancel_);
        }
      }
    });

    const CURLcode result = transfer.perform();
    answered = answered || transfer.answer_began();
    // An answer without a body (an empty file, a refusal) still decides by its status.
    if (!began && transfer.answer_began()) {
      began = true;
      refused_range = !begin_answer(transfer, from, out);
    }
    if (out.is_open()) {
      keep_block();  // the end of the answer, or what came before it was cut off
      out.close();
      if (!out) fail_writing(errno);
    }
    if (refused_range) {
      last_failure_ = "Transfer interrupted: the server could not continue the download";
      return Outcome::start_afresh;
    }
    if (result == CURLE_OK) {
      if (record_.total == 0 || size_ >= record_.total) return Outcome::whole;
      last_failure_ = "Transfer interrupted: the server sent less than announced";
      return Outcome::cut_off;
    }
    last_failure_ = transfer_failure_text(result, transfer.error_detail(), transfer.answer_began());
    return Outcome::cut_off;
  }

  // Reads the answer's status and headers before its first byte is kept. Returns false when the
  // server could not serve the range asked for (416, or a Content-Range that does not continue the
  // file), so the body is ignored and the download starts afresh.
  bool begin_answer(CurlTransfer& transfer, std::int64_t from, std::ofstream& out) {
    const long status = transfer.status();
    if (from > 0 && status == 416) return false;
    require_success_status(transfer);
    if (status == 206) {
      const auto range = parse_content_range(answer_header(transfer, "Content-Range").value_or(""));
      if (!range || range->first != from) return false;
      record_.total = range->total >= 0 ? range->total : from + announced_length(transfer);
    } else {
      // The whole body, from its first byte: whatever was kept is dropped.
      if (from > 0) {
        size_ = 0;
        digest_.reset();
      }
      record_.total = announced_length(transfer);
      record_.validator = validator_of(transfer);
    }
    if (record_.total > 0) require_free_space(file_.parent_path(), record_.total - size_);
    write_record(file_, record_);

    std::error_code error;
    if (!fs::exists(file_, error)) std::ofstream(file_, std::ios::binary);
    fs::resize_file(file_, static_cast<std::uintmax_t>(size_), error);
    if (error) throw Failure("Cannot write " + path_to_utf8(file_) + ": " + error.message());
    out.open(file_, std::ios::binary | std::ios::app);
    if (!out) fail_writing(errno);
    return true;
  }

  void report() const {
    if (progress_cb_) progress_cb_(size_, record_.total);
  }

  // The pause between attempts, cut short when the window closes.
  void wait(Clock::duration pause) const {
    const auto until = Clock::now() + pause;
    while (Clock::now() < until) {
      throw_if_cancelled(cancel_);
      std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), until - Clock::now()));
    }
  }

  [[noreturn]] void fail_writing(int error_number) const {
    throw Failure("Cannot write " + path_to_utf8(file_) + ": " + std::generic_category().message(error_number));
  }

  const std::string& url_;
  const fs::path& file_;
  const ProgressCallback& progress_cb_;
  const DownloadLimits& limits_;
  const CancelFlag* cancel_;
  PartRecord record_;
  BackgroundSha256 digest_;
  std::int64_t size_ = 0;      // bytes in the file, all of them fed to the digest
  std::int64_t received_ = 0;  // bytes the current attempt brought
  std::string last_failure_;
};

}  // namespace

std::string download_archive(const std::string& url, const fs::path& file, std::string_view build_sha256,
                             const ProgressCallback& progress_cb, const DownloadLimits& limits,
                             const CancelFlag* cancel) {
  return ArchiveDownload(url, file, build_sha256, progress_cb, limits, cancel).run();
}

void discard_download(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
  fs::remove(record_path(file), ignored);
}

void discard_downloads_of(const fs::path& folder, std::string_view build_sha256) {
  const std::string wanted = ascii_lower(trim(build_sha256));
  if (wanted.empty()) return;
  std::vector<fs::path> served;
  std::error_code error;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = path_to_utf8(it->path().filename());
    if (!name.ends_with(".part.json")) continue;
    const fs::path file = folder / path_from_utf8(name.substr(0, name.size() - std::string_view(".part.json").size()));
    const auto record = read_record(file);
    if (record && ascii_lower(trim(record->sha256)) == wanted) served.push_back(file);
  }
  for (const auto& file : served) discard_download(file);
}

}  // namespace qv
