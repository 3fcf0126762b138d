#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::testing_support {

// One entry of a test archive. A folder's name ends in "/"; a link's data is its target.
struct ZipEntry {
  enum class Kind { file, folder, link };
  std::string name;
  std::string data;
  Kind kind = Kind::file;
  int mode = 0644;
};

// Writes a ZIP archive with libarchive's writer; `options` such as "zip:compression=store" or
// "zip:zip64". Names are stored exactly as given.
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries,
                      const std::string& options = "") {
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  if (!options.empty() && archive_write_set_options(writer, options.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer));
  }
  archive_write_open_filename(writer, path.c_str());
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_mtime(entry, 1700000000, 0);
    if (e.kind == ZipEntry::Kind::folder) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else if (e.kind == ZipEntry::Kind::link) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_perm(entry, 0777);
      archive_entry_set_symlink(entry, e.data.c_str());
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, e.mode);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    }
    if (archive_write_header(writer, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(writer));
    if (e.kind == ZipEntry::Kind::file) archive_write_data(writer, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

enum class ZipMethod : std::uint16_t { bzip2 = 12, lzma = 14 };

// Writes a one-file ZIP archive by hand, for the methods libarchive reads but cannot write.
inline void write_single_file_zip(const std::filesystem::path& path, const std::string& name, const std::string& data,
                                  ZipMethod method) {
  std::string packed;
  std::uint16_t flags = 0;
  if (method == ZipMethod::bzip2) {
    packed.resize(data.size() + data.size() / 100 + 600);
    auto length = static_cast<unsigned int>(packed.size());
    BZ2_bzBuffToBuffCompress(packed.data(), &length, const_cast<char*>(data.data()),
                             static_cast<unsigned int>(data.size()), 9, 0, 30);
    packed.resize(length);
  } else {
    // The "alone" stream is 5 property bytes, an 8-byte size and the raw data; ZIP keeps the
    // properties behind a 4-byte header of its own, drops the size and flags the end marker.
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK) throw std::runtime_error("no LZMA encoder");
    std::string alone(data.size() + 1024, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(alone.data());
    stream.avail_out = alone.size();
    while (lzma_code(&stream, LZMA_FINISH) == LZMA_OK) {
    }
    alone.resize(stream.total_out);
    lzma_end(&stream);
    packed = std::string("\x09\x14\x05\x00", 4) + alone.substr(0, 5) + alone.substr(13);
    flags = 0x0002;
  }
  const auto crc =
      static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  std::string out;
  const auto u16 = [&out](std::uint32_t v) { out += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; };
  const auto u32 = [&u16](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  const auto common = [&] {
    u16(63), u16(flags), u16(static_cast<std::uint16_t>(method)), u16(0), u16(0x5821);
    u32(crc), u32(static_cast<std::uint32_t>(packed.size())), u32(static_cast<std::uint32_t>(data.size()));
    u16(static_cast<std::uint32_t>(name.size())), u16(0);
  };
  u32(0x04034b50), common();
  out += name + packed;
  const auto central = static_cast<std::uint32_t>(out.size());
  u32(0x02014b50), u16(0x033F), common();
  u16(0), u16(0), u16(0), u32(0100644u << 16), u32(0);
  out += name;
  const auto central_size = static_cast<std::uint32_t>(out.size()) - central;
  u32(0x06054b50), u16(0), u16(0), u16(1), u16(1), u32(central_size), u32(central), u16(0);
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

}  // namespace qv::testing_support
