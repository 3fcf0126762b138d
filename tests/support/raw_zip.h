#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::testing_support {

// ZIP archives written byte by byte, for the damaged and hostile forms that no archive writer
// produces: names that are not UTF-8 though flagged so, empty names, end records that lie.

inline constexpr std::uint16_t UTF8_NAME_FLAG = 1 << 11;

struct RawEntry {
  std::string name;  // stored exactly, whatever its bytes
  std::string data;  // stored uncompressed
  std::uint16_t flags = 0;
  std::string extra{};  // extra fields, in the local header and the directory alike
};

inline void put_le(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

inline std::uint32_t crc32_of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

// Local headers with their data, then the central directory; the offset and size of that
// directory are returned for the end records.
struct RawBody {
  std::string bytes;
  std::uint64_t directory_offset = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t count = 0;
};

inline RawBody raw_zip_body(const std::vector<RawEntry>& entries) {
  RawBody body;
  std::string directory;
  for (const auto& entry : entries) {
    const auto offset = body.bytes.size();
    const auto crc = crc32_of(entry.data);
    auto& local = body.bytes;
    put_le(local, 0x04034b50, 4);
    put_le(local, 20, 2);
    put_le(local, entry.flags, 2);
    put_le(local, 0, 2);  // stored
    put_le(local, 0, 4);  // time and date
    put_le(local, crc, 4);
    put_le(local, entry.data.size(), 4);
    put_le(local, entry.data.size(), 4);
    put_le(local, entry.name.size(), 2);
    put_le(local, entry.extra.size(), 2);
    local += entry.name + entry.extra + entry.data;

    put_le(directory, 0x02014b50, 4);
    put_le(directory, 0x031e, 2);  // made on Unix
    put_le(directory, 20, 2);
    put_le(directory, entry.flags, 2);
    put_le(directory, 0, 2);
    put_le(directory, 0, 4);
    put_le(directory, crc, 4);
    put_le(directory, entry.data.size(), 4);
    put_le(directory, entry.data.size(), 4);
    put_le(directory, entry.name.size(), 2);
    put_le(directory, entry.extra.size(), 2);
    put_le(directory, 0, 2);  // comment
    put_le(directory, 0, 2);  // disk
    put_le(directory, 0, 2);  // internal attributes
    put_le(directory, std::uint64_t{0100644} << 16, 4);
    put_le(directory, offset, 4);
    directory += entry.name + entry.extra;
  }
  body.directory_offset = body.bytes.size();
  body.directory_size = directory.size();
  body.count = entries.size();
  body.bytes += directory;
  return body;
}

// The Info-ZIP Unicode Path extra field: `utf8_name` stands for the entry stored as `stored_name`
// (in the archiver's code page, not flagged UTF-8).
inline std::string unicode_path_field(const std::string& stored_name, const std::string& utf8_name) {
  std::string field;
  put_le(field, 0x7075, 2);
  put_le(field, 5 + utf8_name.size(), 2);
  put_le(field, 1, 1);  // version
  put_le(field, crc32_of(stored_name), 4);
  return field + utf8_name;
}

// A whole archive with a plain end record.
inline std::string raw_zip(const std::vector<RawEntry>& entries) {
  RawBody body = raw_zip_body(entries);
  std::string& out = body.bytes;
  put_le(out, 0x06054b50, 4);
  put_le(out, 0, 4);
  put_le(out, body.count, 2);
  put_le(out, body.count, 2);
  put_le(out, body.directory_size, 4);
  put_le(out, body.directory_offset, 4);
  put_le(out, 0, 2);
  return out;
}

// A whole archive whose ZIP64 end record states `directory_offset` and `directory_size` for its
// central directory, true or not; the plain end record defers to it.
inline std::string raw_zip64(const std::vector<RawEntry>& entries, std::uint64_t directory_offset,
                             std::uint64_t directory_size) {
  RawBody body = raw_zip_body(entries);
  std::string& out = body.bytes;
  const auto record_offset = out.size();
  put_le(out, 0x06064b50, 4);
  put_le(out, 44, 8);
  put_le(out, 45, 2);
  put_le(out, 45, 2);
  put_le(out, 0, 4);
  put_le(out, 0, 4);
  put_le(out, body.count, 8);
  put_le(out, body.count, 8);
  put_le(out, directory_size, 8);
  put_le(out, directory_offset, 8);
  put_le(out, 0x07064b50, 4);  // locator
  put_le(out, 0, 4);
  put_le(out, record_offset, 8);
  put_le(out, 1, 4);
  put_le(out, 0x06054b50, 4);
  put_le(out, 0, 4);
  put_le(out, 0xFFFF, 2);
  put_le(out, 0xFFFF, 2);
  put_le(out, 0xFFFFFFFF, 4);
  put_le(out, 0xFFFFFFFF, 4);
  put_le(out, 0, 2);
  return out;
}

}  // namespace qv::testing_support
