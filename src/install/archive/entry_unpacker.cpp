#include "install/archive/entry_unpacker.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "core/errors.h"
#include "install/archive/central_directory.h"
#include "install/archive/zip_methods.h"

namespace qv {
namespace {

constexpr std::size_t FIXED_HEADER = 30;
constexpr std::size_t OUT_BLOCK = 1 << 18;

std::int64_t little_endian16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

}  // namespace

struct EntryUnpacker::Inflater {
  z_stream stream{};
  std::vector<unsigned char> out = std::vector<unsigned char>(OUT_BLOCK);
  Inflater() {
    // Negative window bits: raw deflate, as ZIP stores it, without a zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw Failure("Cannot unpack: out of memory");
  }
  ~Inflater() { inflateEnd(&stream); }
};

EntryUnpacker::EntryUnpacker(int method, std::int64_t compressed_size, std::int64_t size, Sink sink, Framing framing)
    : method_(method), framing_(framing), compressed_left_(compressed_size), size_(size), sink_(std::move(sink)) {
  if (framing == Framing::chunk) header_size_ = 0;  // no header: the data from the first byte
  if (method != ZIP_STORED && method != ZIP_DEFLATED) {
    throw Failure("Cannot unpack an entry compressed with method " + std::to_string(method));
  }
  if (method == ZIP_DEFLATED) inflater_ = std::make_unique<Inflater>();
}

EntryUnpacker::~EntryUnpacker() = default;

void EntryUnpacker::damaged(const std::string& why) { throw Failure("The archive entry is damaged: " + why); }

void EntryUnpacker::feed(std::string_view bytes) {
  if (header_size_ < 0 || static_cast<std::int64_t>(header_.size()) < header_size_) {
    const std::size_t wanted =
        header_size_ < 0 ? FIXED_HEADER - header_.size() : static_cast<std::size_t>(header_size_) - header_.size();
    const std::size_t taken = std::min(wanted, bytes.size());
    header_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (header_size_ < 0 && header_.size() == FIXED_HEADER) {
      if (header_.compare(0, 4, "PK\x03\x04", 4) != 0) damaged("no local header where the index says");
      header_size_ =
          static_cast<std::int64_t>(FIXED_HEADER) + little_endian16(header_, 26) + little_endian16(header_, 28);
      feed(bytes);
      return;
    }
    if (bytes.empty()) return;
  }
  const std::size_t data = static_cast<std::size_t>(std::min<std::int64_t>(compressed_left_, bytes.size()));
  compressed_left_ -= static_cast<std::int64_t>(data);
  if (data > 0) take_data(bytes.substr(0, data));
}

void EntryUnpacker::take_data(std::string_view data) {
  if (method_ == ZIP_STORED) {
    produced_ += static_cast<std::int64_t>(data.size());
    if (produced_ > size_) damaged("more content than stated");
    sink_(data);
    return;
  }
  z_stream& stream = inflater_->stream;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  while (stream.avail_in > 0 && !stream_ended_) {
    stream.next_out = inflater_->out.data();
    stream.avail_out = static_cast<uInt>(inflater_->out.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      damaged(stream.msg != nullptr ? stream.msg : "the data does not inflate");
    }
    const std::size_t made = inflater_->out.size() - stream.avail_out;
    produced_ += static_cast<std::int64_t>(made);
    if (produced_ > size_) damaged("more content than stated");
    if (made > 0) sink_(std::string_view(reinterpret_cast<const char*>(inflater_->out.data()), made));
    if (status == Z_STREAM_END) stream_ended_ = true;
    if (status == Z_BUF_ERROR && made == 0) break;
  }
}

std::optional<std::string> EntryUnpacker::header_name() const {
  if (header_size_ <= 0 || static_cast<std::int64_t>(header_.size()) < header_size_) return std::nullopt;
  const std::string_view header(header_);
  const std::size_t name_size = little_endian16(header_, 26);
  return entry_name_text(header.substr(FIXED_HEADER, name_size),
                         static_cast<std::uint16_t>(little_endian16(header_, 6)),
                         header.substr(FIXED_HEADER + name_size, little_endian16(header_, 28)));
}

void EntryUnpacker::finish() {
  if (compressed_left_ > 0 || header_size_ < 0 || static_cast<std::int64_t>(header_.size()) < header_size_) {
    damaged("it was cut short");
  }
  if (method_ == ZIP_DEFLATED && !stream_ended_) {
    // Output held back for want of room comes out now; a stream that needs more input is cut short.
    z_stream& stream = inflater_->stream;
    for (;;) {
      stream.next_out = inflater_->out.data();
      stream.avail_out = static_cast<uInt>(inflater_->out.size());
      const int status = inflate(&stream, Z_FINISH);
      const std::size_t made = inflater_->out.size() - stream.avail_out;
      produced_ += static_cast<std::int64_t>(made);
      if (produced_ > size_) damaged("more content than stated");
      if (made > 0) sink_(std::string_view(reinterpret_cast<const char*>(inflater_->out.data()), made));
      if (status == Z_STREAM_END) break;
      if (made == 0 && framing_ == Framing::chunk) break;  // a chunk ends at a flush
      if (made == 0) damaged("the data ends before its deflate stream");
    }
  }
  if (produced_ != size_) damaged("less content than stated");
}

}  // namespace qv
