#include "install/archive/central_directory.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "install/archive/cp437.h"
#include "install/archive/entry_path.h"

namespace qv {
namespace {

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The `size` bytes at `offset` of a file of `file_size` bytes; empty when they do not lie wholly
// inside it. Offsets and sizes come from the archive itself, so they are checked before anything of
// their size is allocated (a sum of the two may wrap).
std::string read_at(std::ifstream& in, std::uint64_t file_size, std::uint64_t offset, std::uint64_t size) {
  if (offset > file_size || size > file_size - offset) return {};
  std::string bytes(size, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uint64_t>(in.gcount()) != size) bytes.clear();
  return bytes;
}

struct DirectoryBytes {
  std::string bytes;
  std::uint64_t offset = 0;
};

// The central directory's bytes; empty when it cannot be found or does not lie inside the archive.
// `read` is only asked for bytes inside the archive.
DirectoryBytes locate_central_directory(std::uint64_t file_size, const ArchiveReader& read) {
  if (file_size < 22) return {};
  const auto read_inside = [&](std::uint64_t offset, std::uint64_t size) -> std::string {
    if (offset > file_size || size > file_size - offset) return {};
    std::string bytes = read(offset, size);
    if (bytes.size() != size) bytes.clear();
    return bytes;
  };
  // The end record sits in the last 22 bytes plus at most 65535 bytes of comment.
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, END_RECORD_REACH);
  const std::string tail = read_inside(file_size - tail_size, tail_size);
  const auto end = tail.rfind(std::string_view("PK\x05\x06", 4));
  if (tail.empty() || end == std::string::npos || end + 22 > tail.size()) return {};
  std::uint64_t directory_size = little_endian(tail, end + 12, 4);
  std::uint64_t directory_offset = little_endian(tail, end + 16, 4);
  if (directory_offset == 0xFFFFFFFF && end >= 20 && tail.compare(end - 20, 4, "PK\x06\x07", 4) == 0) {
    const std::string record = read_inside(little_endian(tail, end - 20 + 8, 8), 56);
    if (record.size() != 56 || record.compare(0, 4, "PK\x06\x06", 4) != 0) return {};
    directory_size = little_endian(record, 40, 8);
    directory_offset = little_endian(record, 48, 8);
  }
  return {read_inside(directory_offset, directory_size), directory_offset};
}

DirectoryBytes locate_central_directory(const std::filesystem::path& zip_path) {
  std::ifstream in(zip_path, std::ios::binary);
  std::error_code error;
  const std::uint64_t file_size = std::filesystem::file_size(zip_path, error);
  if (!in || error) return {};
  return locate_central_directory(
      file_size, [&](std::uint64_t offset, std::uint64_t size) { return read_at(in, file_size, offset, size); });
}

std::string central_directory(const std::filesystem::path& zip_path) {
  return locate_central_directory(zip_path).bytes;
}

// Calls `visit` with the offset of each entry's record in `directory`, in directory order.
template <typename Visit>
void for_each_entry(const std::string& directory, Visit visit) {
  for (std::size_t at = 0; at + 46 <= directory.size() && directory.compare(at, 4, "PK\x01\x02", 4) == 0;) {
    const auto name_size = little_endian(directory, at + 28, 2);
    const auto extra_size = little_endian(directory, at + 30, 2);
    const auto comment_size = little_endian(directory, at + 32, 2);
    if (at + 46 + name_size + extra_size > directory.size()) break;
    visit(at, name_size, extra_size);
    at += 46 + name_size + extra_size + comment_size;
  }
}

// The ZIP64 extra field's values: each of the record's size, compressed size and header offset
// that stands at 0xFFFFFFFF is replaced, in that order, by the field's next 8 bytes.
struct Zip64Values {
  std::uint64_t size;
  std::uint64_t compressed_size;
  std::uint64_t header_offset;
};

Zip64Values record_values(const std::string& directory, std::size_t at, std::uint64_t name_size,
                          std::uint64_t extra_size) {
  Zip64Values values{little_endian(directory, at + 24, 4), little_endian(directory, at + 20, 4),
                     little_endian(directory, at + 42, 4)};
  const std::string_view extra = std::string_view(directory).substr(at + 46 + name_size, extra_size);
  for (std::size_t field = 0; field + 4 <= extra.size();) {
    const auto id = little_endian(extra, field, 2);
    const auto length = little_endian(extra, field + 2, 2);
    if (id == 0x0001) {
      std::size_t next = field + 4;
      const std::size_t end = std::min<std::size_t>(extra.size(), field + 4 + length);
      for (std::uint64_t* value : {&values.size, &values.compressed_size, &values.header_offset}) {
        if (*value != 0xFFFFFFFF) continue;
        if (next + 8 > end) break;
        *value = little_endian(extra, next, 8);
        next += 8;
      }
      break;
    }
    field += 4 + length;
  }
  return values;
}

std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

// The UTF-8 name of the Info-ZIP Unicode path field (0x7075) among `extra`: version 1, and only
// while the CRC-32 it holds is the stored name's, so a name changed since the field was written is
// not overridden by it. Nothing when there is no such field.
std::optional<std::string> unicode_path_of(std::string_view stored, std::string_view extra) {
  for (std::size_t field = 0; field + 4 <= extra.size();) {
    const auto id = little_endian(extra, field, 2);
    const auto length = little_endian(extra, field + 2, 2);
    if (field + 4 + length > extra.size()) break;
    if (id == 0x7075 && length >= 5 && extra[field + 4] == 1 &&
        little_endian(extra, field + 5, 4) == crc32_of(stored)) {
      const std::string name(extra.substr(field + 9, length - 5));
      if (is_valid_utf8(name)) return name;
    }
    field += 4 + length;
  }
  return std::nullopt;
}

// What libarchive hands out for an entry, read with its CP437 option (extract.cpp): the stored bytes
// of one flagged UTF-8, else those bytes read as CP437, the Unicode path field left aside; "\\"
// turned into "/" either way.
std::string libarchive_name(std::string_view stored, std::uint16_t flags) {
  return entry_test_name(flags & ZIP_UTF8_NAME_FLAG ? std::string(stored) : cp437_to_utf8(stored));
}

}  // namespace

std::optional<std::string> entry_name_text(std::string_view stored, std::uint16_t flags, std::string_view extra) {
  if (flags & ZIP_UTF8_NAME_FLAG) {
    if (!is_valid_utf8(stored)) return std::nullopt;
    return std::string(stored);
  }
  if (auto unicode = unicode_path_of(stored, extra)) return unicode;
  return cp437_to_utf8(stored);
}

StoredNames stored_entry_names(const std::filesystem::path& zip_path) {
  StoredNames names;
  const std::string directory = central_directory(zip_path);
  for_each_entry(directory, [&](std::size_t at, std::uint64_t name_size, std::uint64_t extra_size) {
    const std::string_view stored = std::string_view(directory).substr(at + 46, name_size);
    const std::string_view extra = std::string_view(directory).substr(at + 46 + name_size, extra_size);
    const auto flags = static_cast<std::uint16_t>(little_endian(directory, at + 8, 2));
    const auto text = entry_name_text(stored, flags, extra);
    if (!text) {
      names.not_utf8.emplace_back(stored);
      return;
    }
    // Two entries that libarchive would hand out alike but that are named apart cannot be told apart.
    const auto [found, added] = names.by_test_name.emplace(libarchive_name(stored, flags), *text);
    if (!added && found->second != *text) names.ambiguous.insert(found->first);
  });
  return names;
}

namespace {

CentralDirectory records_of(const DirectoryBytes& located) {
  const std::string& directory = located.bytes;
  CentralDirectory result{{}, located.offset};
  for_each_entry(directory, [&](std::size_t at, std::uint64_t name_size, std::uint64_t extra_size) {
    const Zip64Values values = record_values(directory, at, name_size, extra_size);
    constexpr std::uint64_t MADE_ON_UNIX = 3;
    const bool unix_made = little_endian(directory, at + 5, 1) == MADE_ON_UNIX;
    const std::string_view stored = std::string_view(directory).substr(at + 46, name_size);
    const auto flags = static_cast<std::uint16_t>(little_endian(directory, at + 8, 2));
    result.records.push_back(
        {std::string(stored),
         entry_name_text(stored, flags, std::string_view(directory).substr(at + 46 + name_size, extra_size)), flags,
         static_cast<std::uint16_t>(little_endian(directory, at + 10, 2)), values.compressed_size, values.size,
         values.header_offset, unix_made ? static_cast<std::uint32_t>(little_endian(directory, at + 38, 4) >> 16) : 0});
  });
  return result;
}

}  // namespace

CentralDirectory read_central_directory(const std::filesystem::path& zip_path) {
  return records_of(locate_central_directory(zip_path));
}

CentralDirectory read_central_directory(std::uint64_t file_size, const ArchiveReader& read) {
  return records_of(locate_central_directory(file_size, read));
}

}  // namespace qv
