#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include <functional>
#include <stdexcept>

#include "support/test_server.h"

namespace qv::testing_support {

// Serves one archive at /build.zip the way a patch service does: with an ETag, answering
// "Range: bytes=N-" and "bytes=N-M" with 206 unless an If-Range names another ETag, and 416 past the
// end; and the build's file index, when published, at /build.index.json. A test can make it ignore
// ranges, cut its next answer off or stall it, refuse the index for a while, trickle answers, gzip
// the index for a client that accepts it, and counts the archive's body bytes sent, in all and by
// answer, and the index's.
class ArchiveServer {
 public:
  explicit ArchiveServer(std::string body, std::string etag = "\"v1\"")
      : state_(std::make_shared<State>()), server_([this](httplib::Server& http) { routes(http); }) {
    publish(std::move(body), std::move(etag));
  }

  std::string url() const { return server_.url("/build.zip"); }
  std::string index_url() const { return server_.url("/build.index.json"); }

  void publish(std::string body, std::string etag) {
    std::lock_guard lock(state_->mutex);
    state_->body = std::move(body);
    state_->etag = std::move(etag);
  }
  void publish_index(std::string index) {
    std::lock_guard lock(state_->mutex);
    state_->index = std::move(index);
  }
  // The head that cuts the index into parts, at /build.index.head.json, and the parts file, at
  // /build.index.parts, which answers a request for one range "first-last" with those bytes.
  void publish_index_head(std::string head, std::string parts) {
    std::lock_guard lock(state_->mutex);
    state_->index_head = std::move(head);
    state_->index_parts = std::move(parts);
  }
  // `text` in the gzip format, as a publisher packs a copy of the index.
  static std::string gzip(const std::string& text) { return gzipped(text); }
  // Another file beside the index (a delta, a gzipped copy), at /{name}, sent as it is; "" removes it.
  void publish_beside_index(const std::string& name, std::string bytes) {
    std::lock_guard lock(state_->mutex);
    state_->beside_index[name] = std::move(bytes);
  }
  void ignore_ranges() { state_->honour_ranges = false; }
  // The parts file is sent whole, whatever range is asked for.
  void ignore_parts_ranges() { state_->honour_parts_ranges = false; }
  // The parts file answers a range with its bytes, but its Content-Range names the bytes after them.
  void misname_parts_ranges() { state_->misname_parts_ranges = true; }
  // Answers a closed range with its Content-Range but sends the rest of the file after it.
  void overrun_ranges() { state_->overrun_ranges = true; }
  // The next answer closes its connection once `bytes` of its body are sent.
  void cut_next_answer_after(std::int64_t bytes) { state_->cut_after = bytes; }
  // The next answer sends `bytes` of its body, then nothing for `pause`.
  void stall_next_answer_after(std::int64_t bytes, std::chrono::milliseconds pause) {
    state_->stall_pause = pause;
    state_->stall_after = bytes;
  }
  // Every answer from now on stalls after `bytes`.
  void stall_every_answer_after(std::int64_t bytes, std::chrono::milliseconds pause) {
    state_->stall_pause = pause;
    state_->stall_always = true;
    state_->stall_after = bytes;
  }
  // The next `times` requests for the index are answered with `status` and no index.
  void refuse_index(int times, int status) {
    state_->index_refusals = times;
    state_->index_refusal_status = status;
  }
  // The index goes gzipped to a client that accepts gzip.
  void gzip_index() { state_->gzip_index = true; }
  // Answers of the index, of the archive, send a byte every 10 ms, and close after 100 of them.
  void trickle_index() { state_->trickle_index = true; }
  void trickle_archive() { state_->trickle_archive = true; }
  // Runs on the server's thread before each answer of the archive is sent.
  void before_archive_answers(std::function<void()> hook) {
    std::lock_guard lock(state_->mutex);
    state_->before_archive = std::move(hook);
  }

  std::int64_t bytes_sent() const { return state_->sent; }
  // The body bytes of the answer to request `index` (0 for the first). An answer that the client
  // gave up on may go on sending for a moment: its bytes stay its own.
  std::int64_t bytes_sent_in_answer(std::size_t index) const {
    std::lock_guard lock(state_->mutex);
    return index < state_->sent_by_answer.size() ? state_->sent_by_answer[index] : 0;
  }
  std::int64_t index_bytes_sent() const { return state_->index_sent; }
  int index_requests() const { return state_->index_requests; }
  int index_head_requests() const { return state_->index_head_requests; }
  int parts_requests() const { return state_->parts_requests; }
  std::int64_t parts_bytes_sent() const { return state_->parts_sent; }
  int requests() const { return state_->requests; }
  // The requests for files beside the index (publish_beside_index), and the bytes sent for them.
  int beside_index_requests() const { return state_->beside_requests; }
  std::int64_t beside_index_bytes_sent() const { return state_->beside_sent; }
  int range_requests() const { return state_->range_requests; }
  // The Range header of each request for the archive, "" for none.
  std::vector<std::string> archive_ranges() const {
    std::lock_guard lock(state_->mutex);
    return state_->archive_ranges;
  }

 private:
  struct State {
    std::mutex mutex;
    std::string body;
    std::string etag;
    std::string index;
    std::string index_head;
    std::string index_parts;
    std::atomic<bool> honour_ranges{true};
    std::atomic<bool> honour_parts_ranges{true};
    std::atomic<bool> misname_parts_ranges{false};
    std::atomic<bool> overrun_ranges{false};
    std::atomic<std::int64_t> cut_after{-1};
    std::atomic<std::int64_t> stall_after{-1};
    std::atomic<bool> stall_always{false};
    std::chrono::milliseconds stall_pause{0};
    std::atomic<std::int64_t> sent{0};
    std::vector<std::int64_t> sent_by_answer;  // behind `mutex`
    std::vector<std::string> archive_ranges;   // behind `mutex`
    std::atomic<int> requests{0};
    std::atomic<int> range_requests{0};
    std::atomic<int> index_refusals{0};
    std::atomic<int> index_refusal_status{503};
    std::atomic<bool> gzip_index{false};
    std::atomic<bool> trickle_index{false};
    std::atomic<bool> trickle_archive{false};
    std::atomic<std::int64_t> index_sent{0};
    std::atomic<int> index_requests{0};
    std::atomic<int> index_head_requests{0};
    std::atomic<int> parts_requests{0};
    std::atomic<std::int64_t> parts_sent{0};
    std::function<void()> before_archive;             // behind `mutex`
    std::map<std::string, std::string> beside_index;  // behind `mutex`
    std::atomic<int> beside_requests{0};
    std::atomic<std::int64_t> beside_sent{0};
  };

  static std::string gzipped(const std::string& text) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("gzip");
    }
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("gzip");
    return out;
  }

  // Sends `content` a byte every 10 ms, at most 100 of them, then closes the connection.
  static void trickle(httplib::Response& res, std::shared_ptr<std::string> content, const char* type) {
    res.set_content_provider(content->size(), type,
                             [content](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= 100) return false;
                               std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               return sink.write(content->data() + offset, 1);
                             });
  }

  void routes(httplib::Server& http) {
    // httplib cuts bodies to the Range header by itself; this server answers ranges on its own.
    http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      const_cast<httplib::Request&>(req).ranges.clear();
      return httplib::Server::HandlerResponse::Unhandled;
    });
    http.Get("/build.index.json", [state = state_](const httplib::Request& req, httplib::Response& res) {
      ++state->index_requests;
      if (state->index_refusals > 0) {
        --state->index_refusals;
        res.status = state->index_refusal_status;
        return;
      }
      std::string index;
      {
        std::lock_guard lock(state->mutex);
        index = state->index;
      }
      if (state->gzip_index && req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
        index = gzipped(index);
        res.set_header("Content-Encoding", "gzip");
      }
      // A type httplib does not compress by itself, so the bytes counted are the bytes sent.
      if (state->trickle_index) return trickle(res, std::make_shared<std::string>(index), "application/octet-stream");
      state->index_sent += static_cast<std::int64_t>(index.size());
      res.set_content(index, "application/octet-stream");
    });
    http.Get("/build.index.head.json", [state = state_](const httplib::Request&, httplib::Response& res) {
      ++state->index_head_requests;
      std::lock_guard lock(state->mutex);
      if (state->index_head.empty()) {
        res.status = 404;
        return;
      }
      res.set_content(state->index_head, "application/octet-stream");
    });
    http.Get("/build.index.parts", [state = state_](const httplib::Request& req, httplib::Response& res) {
      ++state->parts_requests;
      std::string parts;
      {
        std::lock_guard lock(state->mutex);
        parts = state->index_parts;
      }
      if (const std::string range = req.get_header_value("Range"); !range.empty() && state->honour_parts_ranges) {
        const std::string bounds = range.substr(range.find('=') + 1);
        const std::size_t from = std::stoull(bounds);
        const std::size_t to =
            std::min<std::size_t>(std::stoull(bounds.substr(bounds.find('-') + 1)), parts.size() - 1);
        if (from > to) {
          res.status = 416;
          return;
        }
        res.status = 206;
        const std::size_t named = state->misname_parts_ranges ? 1 : 0;
        res.set_header("Content-Range", "bytes " + std::to_string(from + named) + "-" + std::to_string(to + named) +
                                            "/" + std::to_string(parts.size() + named));
        parts = parts.substr(from, to + 1 - from);
      }
      state->parts_sent += static_cast<std::int64_t>(parts.size());
      res.set_content(parts, "application/octet-stream");
    });
    http.Get("/build.zip", [state = state_](const httplib::Request& req, httplib::Response& res) {
      ++state->requests;
      std::string body;
      std::string etag;
      std::size_t answer = 0;
      {
        std::lock_guard lock(state->mutex);
        body = state->body;
        etag = state->etag;
        answer = state->sent_by_answer.size();
        state->sent_by_answer.push_back(0);
        state->archive_ranges.push_back(req.get_header_value("Range"));
      }
      std::function<void()> hook;
      {
        std::lock_guard lock(state->mutex);
        hook = state->before_archive;
      }
      if (hook) hook();
      const std::string range = req.get_header_value("Range");
      const std::string if_range = req.get_header_value("If-Range");
      std::size_t from = 0;
      std::size_t to = body.empty() ? 0 : body.size() - 1;
      if (!range.empty()) ++state->range_requests;
      if (!range.empty() && state->honour_ranges && (if_range.empty() || if_range == etag)) {
        const std::string bounds = range.substr(range.find('=') + 1);
        if (bounds.starts_with("-")) {  // the last bytes
          from = body.size() - std::min<std::size_t>(body.size(), std::stoull(bounds.substr(1)));
        } else {
          from = std::stoull(bounds);
          if (const auto dash = bounds.find('-'); dash + 1 < bounds.size()) {
            to = std::min<std::size_t>(to, std::stoull(bounds.substr(dash + 1)));
          }
        }
        if (from >= body.size()) {
          res.status = 416;
          res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
          return;
        }
        res.status = 206;
        res.set_header("Content-Range",
                       "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(body.size()));
      }
      res.set_header("ETag", etag);
      if (state->overrun_ranges) to = body.size() - 1;
      const auto content = std::make_shared<std::string>(body.substr(from, to + 1 - from));
      if (state->trickle_archive) return trickle(res, content, "application/zip");
      const std::int64_t cut = state->cut_after.exchange(-1);
      const std::int64_t stall = state->stall_always ? state->stall_after.load() : state->stall_after.exchange(-1);
      res.set_content_provider(
          content->size(), "application/zip",
          [state, content, cut, stall, answer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const auto at = static_cast<std::int64_t>(offset);
            if (stall >= 0 && at >= stall) {
              std::this_thread::sleep_for(state->stall_pause);
              return false;
            }
            std::int64_t piece = static_cast<std::int64_t>(std::min<std::size_t>(length, 65536));
            if (stall >= 0) piece = std::min(piece, stall - at);
            if (cut >= 0) piece = std::min(piece, cut - at);
            if (piece <= 0) return false;  // closes the connection
            state->sent += piece;
            {
              std::lock_guard lock(state->mutex);
              state->sent_by_answer[answer] += piece;
            }
            return sink.write(content->data() + offset, static_cast<std::size_t>(piece));
          });
    });
    // After the routes above, which name their files exactly.
    http.Get(R"(/(build\.[A-Za-z0-9._-]+))", [state = state_](const httplib::Request& req, httplib::Response& res) {
      ++state->beside_requests;
      std::lock_guard lock(state->mutex);
      const auto file = state->beside_index.find(req.matches[1]);
      if (file == state->beside_index.end() || file->second.empty()) {
        res.status = 404;
        return;
      }
      state->beside_sent += static_cast<std::int64_t>(file->second.size());
      res.set_content(file->second, "application/octet-stream");
    });
  }

  std::shared_ptr<State> state_;
  TestServer server_;
};

}  // namespace qv::testing_support
