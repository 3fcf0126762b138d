#include "install/download.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/errors.h"
#include "core/path_text.h"
#include "install/http_answer.h"
#include "net/curl_transfer.h"
#include "net/request_failure.h"
#include "net/transfer_failure.h"

namespace qv {
namespace {

constexpr std::size_t kBlockSize = 262144;

// Writes the body to the destination file as it arrives and reports progress per block of
// kBlockSize bytes. Pieces go to the file straight from libcurl's buffer; a piece that straddles a
// block boundary is split there, so each report counts exactly the bytes already written.
class BlockWriter {
 public:
  BlockWriter(const std::filesystem::path& dest, const ProgressCallback& progress_cb, const CancelFlag* cancel)
      : dest_(dest), progress_cb_(progress_cb), cancel_(cancel) {}

  // Creates the destination; called only once the status is known to be a success.
  void open() {
    if (file_.is_open()) return;
    std::error_code error;
    if (dest_.has_parent_path()) std::filesystem::create_directories(dest_.parent_path(), error);
    if (error) throw Failure("Cannot create " + path_to_utf8(dest_.parent_path()) + ": " + error.message());
    file_.open(dest_, std::ios::binary | std::ios::trunc);
    if (!file_) fail_writing(errno);
  }

  void set_total(std::int64_t total) { total_ = total; }

  void append(std::string_view piece) {
    while (!piece.empty()) {
      const std::size_t taken = std::min(piece.size(), kBlockSize - in_block_);
      file_.write(piece.data(), static_cast<std::streamsize>(taken));
      if (!file_) fail_writing(errno);
      piece.remove_prefix(taken);
      in_block_ += taken;
      received_ += static_cast<std::int64_t>(taken);
      if (in_block_ == kBlockSize) end_block();
    }
  }

  // Reports the last, shorter block and closes the file.
  void finish() {
    if (in_block_ > 0) end_block();
    file_.close();
    if (!file_) fail_writing(errno);
  }

 private:
  void end_block() {
    in_block_ = 0;
    if (progress_cb_) progress_cb_(received_, total_);
    throw_if_cancelled(cancel_);
  }

  [[noreturn]] void fail_writing(int error_number) {
    throw Failure("Cannot write " + path_to_utf8(dest_) + ": " + std::generic_category().message(error_number));
  }

  const std::filesystem::path& dest_;
  const ProgressCallback& progress_cb_;
  const CancelFlag* cancel_;
  std::ofstream file_;
  std::size_t in_block_ = 0;
  std::int64_t received_ = 0;
  std::int64_t total_ = 0;
};

}  // namespace

void download_file(const std::string& url, const std::filesystem::path& dest, const ProgressCallback& progress_cb,
                   double timeout, const CancelFlag* cancel) {
  throw_if_cancelled(cancel);
  CurlTransfer transfer(url, timeout);
  transfer.set_cancel(cancel);
  transfer.add_header("Accept: */*");
  curl_easy_setopt(transfer.handle(), CURLOPT_BUFFERSIZE, static_cast<long>(kBlockSize));

  BlockWriter writer(dest, progress_cb, cancel);
  bool opened = false;
  transfer.set_body_sink([&](std::string_view piece) {
    if (!opened) {
      require_success_status(transfer);
      writer.set_total(announced_length(transfer));
      writer.open();
      opened = true;
    }
    writer.append(piece);
  });

  const CURLcode result = transfer.perform();
  // A body cut short ends the download without failure; the checksum decides about the file.
  if (result != CURLE_OK && result != CURLE_PARTIAL_FILE) {
    throw transfer_failure(result, transfer.error_detail(), transfer.answer_began());
  }
  if (!opened) {
    require_success_status(transfer);
    writer.open();
  }
  writer.finish();
}

}  // namespace qv
