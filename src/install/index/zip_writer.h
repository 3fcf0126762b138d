#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "install/index/file_index.h"

namespace qv {

// Feeds an entry's whole content to the sink given, in pieces; may be asked more than once.
using ContentSource = std::function<void(const std::function<void(std::string_view)>&)>;

// Where a chunked file's data went: the archive's offset of its first byte, and its chunks with
// their packed lengths.
struct WrittenChunks {
  std::int64_t data_offset = 0;
  std::vector<IndexChunk> chunks;
};

// Writes a ZIP archive entry by entry: names flagged UTF-8, the Unix mode and type in each record
// (a link's content is its target), the modification time, sizes and CRC-32 in the local header
// (no data descriptors), ZIP64 fields where a size, an offset or the count passes what 32 bits or
// 16 bits hold. A file of CHUNKED_FILE_SIZE or more is cut into chunks (chunk_list.h) and deflated
// with a full flush at every chunk's end, so that each chunk's packed bytes inflate alone, or stored
// when deflate saves less than a tenth; a smaller file is deflated, or stored when deflate saves
// nothing. Throws Failure when the file cannot be written or a source cannot be read.
class ZipWriter {
 public:
  explicit ZipWriter(const std::filesystem::path& path);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // `name` is "/"-separated; a folder's is given without its trailing "/".
  void add_folder(const std::string& name, std::uint32_t permissions, std::int64_t mtime);
  void add_link(const std::string& name, const std::string& target, std::int64_t mtime);
  // `size` is the content's exact length. Returns the chunks of a chunked file, none otherwise.
  WrittenChunks add_file(const std::string& name, std::uint32_t permissions, std::int64_t mtime, std::int64_t size,
                         const ContentSource& content);
  // Writes the central directory; the archive is whole once this returns.
  void close();

 private:
  struct Record;
  void write(std::string_view bytes);
  void write_local_header(const Record& record);
  void seek(std::int64_t offset);

  std::filesystem::path path_;
  std::FILE* out_ = nullptr;
  std::int64_t at_ = 0;
  std::vector<Record> records_;
};

}  // namespace qv
