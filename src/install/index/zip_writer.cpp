#include "install/index/zip_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "core/c_file.h"
#include "core/errors.h"
#include "core/local_time.h"
#include "core/path_text.h"
#include "install/index/chunk_list.h"

namespace qv {
namespace {

constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint16_t UTF8_FLAG = 0x0800;
constexpr std::uint16_t MADE_BY_UNIX = 3 << 8 | 45;
constexpr std::uint32_t MAX32 = 0xffffffff;
constexpr std::uint16_t MAX16 = 0xffff;
constexpr std::size_t BLOCK = 1 << 20;

void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>(value >> 8 & 0xff));
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}
void put64(std::string& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value & MAX32));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}
std::uint32_t low32(std::int64_t value) { return value >= MAX32 ? MAX32 : static_cast<std::uint32_t>(value); }

// The MS-DOS date and time of `mtime` in local time, as zip tools store it: {time, date}.
std::pair<std::uint16_t, std::uint16_t> dos_time(std::int64_t mtime) {
  const std::time_t seconds = static_cast<std::time_t>(mtime);
  const std::tm local = local_time(seconds);
  if (local.tm_year < 80) return {0, 1 << 5 | 1};  // 1980-01-01, the earliest a DOS date holds
  return {static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2),
          static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday)};
}

// A raw deflate stream (no zlib header, as ZIP stores it) whose output goes to a sink.
class Deflater {
 public:
  explicit Deflater(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {
    if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw Failure("Cannot compress: out of memory");
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // `flush`: Z_NO_FLUSH, Z_FULL_FLUSH (byte-aligned, the window forgotten) or Z_FINISH.
  void feed(std::string_view bytes, int flush) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    for (;;) {
      stream_.next_out = out_;
      stream_.avail_out = sizeof out_;
      const int status = deflate(&stream_, flush);
      if (status == Z_STREAM_ERROR) throw Failure("Cannot compress: the deflate stream failed");
      const std::size_t made = sizeof out_ - stream_.avail_out;
      if (made > 0) sink_(std::string_view(reinterpret_cast<const char*>(out_), made));
      // Done once every byte went in and the output had room to spare (everything asked for is out).
      if (stream_.avail_in == 0 && stream_.avail_out != 0) break;
      if (status == Z_STREAM_END) break;
    }
  }
  std::int64_t total_out() const { return static_cast<std::int64_t>(stream_.total_out); }

 private:
  z_stream stream_{};
  unsigned char out_[1 << 16];
  std::function<void(std::string_view)> sink_;
};

}  // namespace

struct ZipWriter::Record {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::int64_t compressed_size = 0;
  std::int64_t size = 0;
  std::int64_t header_offset = 0;
  std::uint32_t mode = 0;  // Unix type and permission bits
  std::int64_t mtime = 0;
  bool zip64_local = false;  // the local header holds ZIP64 sizes
};

ZipWriter::ZipWriter(const std::filesystem::path& path) : path_(path) {
  out_ = open_c_file(path, "wb+").release();
  if (out_ == nullptr) throw Failure("Cannot write " + path_to_utf8(path) + ": " + std::strerror(errno));
}

ZipWriter::~ZipWriter() {
  if (out_ != nullptr) std::fclose(out_);
}

void ZipWriter::write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
    throw Failure("Cannot write " + path_to_utf8(path_) + ": " + std::strerror(errno));
  }
  at_ += static_cast<std::int64_t>(bytes.size());
}

void ZipWriter::seek(std::int64_t offset) {
  if (std::fflush(out_) != 0 || !seek_c_file(out_, offset)) {
    throw Failure("Cannot write " + path_to_utf8(path_) + ": " + std::strerror(errno));
  }
  at_ = offset;
}

void ZipWriter::write_local_header(const Record& record) {
  const auto [time, date] = dos_time(record.mtime);
  std::string extra;
  if (record.zip64_local) {
    put16(extra, 0x0001);
    put16(extra, 16);
    put64(extra, static_cast<std::uint64_t>(record.size));
    put64(extra, static_cast<std::uint64_t>(record.compressed_size));
  }
  put16(extra, 0x5455);  // the extended time stamp: the modification time in whole seconds
  put16(extra, 5);
  extra.push_back(1);
  put32(extra, static_cast<std::uint32_t>(record.mtime));
  std::string header;
  put32(header, LOCAL_SIGNATURE);
  put16(header, record.zip64_local ? 45 : 20);
  put16(header, UTF8_FLAG);
  put16(header, record.method);
  put16(header, time);
  put16(header, date);
  put32(header, record.crc);
  put32(header, record.zip64_local ? MAX32 : static_cast<std::uint32_t>(record.compressed_size));
  put32(header, record.zip64_local ? MAX32 : static_cast<std::uint32_t>(record.size));
  put16(header, static_cast<std::uint32_t>(record.name.size()));
  put16(header, static_cast<std::uint32_t>(extra.size()));
  write(header + record.name + extra);
}

void ZipWriter::add_folder(const std::string& name, std::uint32_t permissions, std::int64_t mtime) {
  Record record{.name = name + "/", .header_offset = at_, .mode = 0040000 | (permissions & 07777), .mtime = mtime};
  write_local_header(record);
  records_.push_back(std::move(record));
}

void ZipWriter::add_link(const std::string& name, const std::string& target, std::int64_t mtime) {
  Record record{.name = name,
                .crc = static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(target.data()), static_cast<uInt>(target.size()))),
                .compressed_size = static_cast<std::int64_t>(target.size()),
                .size = static_cast<std::int64_t>(target.size()),
                .header_offset = at_,
                .mode = 0120777,
                .mtime = mtime};
  write_local_header(record);
  write(target);
  records_.push_back(std::move(record));
}

WrittenChunks ZipWriter::add_file(const std::string& name, std::uint32_t permissions, std::int64_t mtime,
                                  std::int64_t size, const ContentSource& content) {
  Record record{.name = name,
                .method = static_cast<std::uint16_t>(ZIP_DEFLATED),
                .size = size,
                .header_offset = at_,
                .mode = 0100000 | (permissions & 07777),
                .mtime = mtime,
                // Stored is the most an entry takes here, so a size that fits 32 bits bounds both.
                .zip64_local = size >= MAX32};
  write_local_header(record);
  const std::int64_t data_offset = at_;
  const bool chunked = size >= CHUNKED_FILE_SIZE;

  // Deflated first: a chunked file with a full flush at every chunk's end.
  ChunkList list;
  uLong crc = crc32(0, nullptr, 0);
  std::int64_t fed = 0;
  {
    Deflater deflater([this](std::string_view bytes) { write(bytes); });
    std::int64_t packed_before = 0;
    const auto piece = [&](std::string_view bytes, bool ends_chunk) {
      if (!ends_chunk) {
        deflater.feed(bytes, Z_NO_FLUSH);
        return;
      }
      deflater.feed({}, Z_FULL_FLUSH);
      list.chunks().back().packed_length = deflater.total_out() - packed_before;
      packed_before = deflater.total_out();
    };
    content([&](std::string_view bytes) {
      crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
      fed += static_cast<std::int64_t>(bytes.size());
      if (chunked) {
        list.feed(bytes, piece);
      } else {
        deflater.feed(bytes, Z_NO_FLUSH);
      }
    });
    if (chunked) list.finish(piece);
    deflater.feed({}, Z_FINISH);
    // The stream's closing block belongs to the last chunk.
    if (chunked && !list.chunks().empty()) list.chunks().back().packed_length += deflater.total_out() - packed_before;
    record.compressed_size = deflater.total_out();
  }
  if (fed != size) throw Failure("Cannot write " + name + " into the archive: its size changed while it was read");
  record.crc = static_cast<std::uint32_t>(crc);

  // Stored instead, when deflate gains too little to be worth unpacking.
  const bool store = chunked ? record.compressed_size * 10 >= size * 9 : record.compressed_size >= size;
  if (store) {
    seek(data_offset);
    content([this](std::string_view bytes) { write(bytes); });
    if (!truncate_c_file(out_, at_)) {
      throw Failure("Cannot write " + path_to_utf8(path_) + ": " + std::strerror(errno));
    }
    record.method = static_cast<std::uint16_t>(ZIP_STORED);
    record.compressed_size = size;
    for (IndexChunk& chunk : list.chunks()) chunk.packed_length = chunk.length;
  }
  const std::int64_t end = at_;
  seek(record.header_offset);
  write_local_header(record);
  seek(end);
  records_.push_back(std::move(record));
  if (!chunked) return {};
  return {data_offset, std::move(list.chunks())};
}

void ZipWriter::close() {
  const std::int64_t directory_offset = at_;
  for (const Record& record : records_) {
    const auto [time, date] = dos_time(record.mtime);
    std::string extra;
    std::string zip64;
    if (record.size >= MAX32) put64(zip64, static_cast<std::uint64_t>(record.size));
    if (record.compressed_size >= MAX32) put64(zip64, static_cast<std::uint64_t>(record.compressed_size));
    if (record.header_offset >= MAX32) put64(zip64, static_cast<std::uint64_t>(record.header_offset));
    if (!zip64.empty()) {
      put16(extra, 0x0001);
      put16(extra, static_cast<std::uint32_t>(zip64.size()));
      extra += zip64;
    }
    put16(extra, 0x5455);
    put16(extra, 5);
    extra.push_back(1);
    put32(extra, static_cast<std::uint32_t>(record.mtime));
    std::string header;
    put32(header, CENTRAL_SIGNATURE);
    put16(header, MADE_BY_UNIX);
    put16(header, zip64.empty() && !record.zip64_local ? 20 : 45);
    put16(header, UTF8_FLAG);
    put16(header, record.method);
    put16(header, time);
    put16(header, date);
    put32(header, record.crc);
    put32(header, low32(record.compressed_size));
    put32(header, low32(record.size));
    put16(header, static_cast<std::uint32_t>(record.name.size()));
    put16(header, static_cast<std::uint32_t>(extra.size()));
    put16(header, 0);  // comment
    put16(header, 0);  // disk
    put16(header, 0);  // internal attributes
    // The Unix mode in the high half; the MS-DOS folder bit in the low one.
    put32(header, record.mode << 16 | ((record.mode & 0170000) == 0040000 ? 0x10 : 0));
    put32(header, low32(record.header_offset));
    write(header + record.name + extra);
  }
  const std::int64_t directory_size = at_ - directory_offset;
  const auto count = static_cast<std::uint64_t>(records_.size());
  std::string end;
  if (count >= MAX16 || directory_size >= MAX32 || directory_offset >= MAX32) {
    const std::int64_t zip64_end = at_;
    put32(end, ZIP64_END_SIGNATURE);
    put64(end, 44);
    put16(end, MADE_BY_UNIX);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, static_cast<std::uint64_t>(directory_size));
    put64(end, static_cast<std::uint64_t>(directory_offset));
    put32(end, ZIP64_LOCATOR_SIGNATURE);
    put32(end, 0);
    put64(end, static_cast<std::uint64_t>(zip64_end));
    put32(end, 1);
  }
  put32(end, END_SIGNATURE);
  put16(end, 0);
  put16(end, 0);
  put16(end, count >= MAX16 ? MAX16 : static_cast<std::uint32_t>(count));
  put16(end, count >= MAX16 ? MAX16 : static_cast<std::uint32_t>(count));
  put32(end, low32(directory_size));
  put32(end, low32(directory_offset));
  put16(end, 0);
  write(end);
  const int closed = std::fclose(out_);
  out_ = nullptr;
  if (closed != 0) throw Failure("Cannot write " + path_to_utf8(path_) + ": " + std::strerror(errno));
}

}  // namespace qv
