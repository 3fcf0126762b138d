#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qv {

// The entry names exactly as the archive's central directory stores them. libarchive hands out names
// with every "\" turned into "/", and no name at all for one flagged UTF-8 whose bytes are not; this
// is how a message can still quote an entry the way the archive lists it.
struct StoredNames {
  std::map<std::string, std::string> by_test_name;  // UTF-8 names, keyed by their "\"-turned form
  std::vector<std::string> not_utf8;                // names flagged UTF-8 that are not, in directory order
};

// Empty when the directory cannot be found or does not lie inside the file.
StoredNames stored_entry_names(const std::filesystem::path& zip_path);

// One record of the central directory, as stored (ZIP64 sizes and offset already read).
struct DirectoryRecord {
  std::string name;  // the bytes as stored
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t header_offset = 0;  // of the entry's local header
  std::uint32_t unix_mode = 0;      // 0 when the archive was not made on a system that stores one
};

// The archive's central directory: its records in directory order and where the directory begins.
struct CentralDirectory {
  std::vector<DirectoryRecord> records;
  std::uint64_t offset = 0;
};

// Empty when the directory cannot be found or does not lie inside the file.
CentralDirectory read_central_directory(const std::filesystem::path& zip_path);

// The bytes of an archive from `offset` on, `size` of them; fewer (or none) when they cannot be had.
using ArchiveReader = std::function<std::string(std::uint64_t offset, std::uint64_t size)>;

// How far from its end an archive's end record may lie: the record's 22 bytes and a comment of at
// most 65535. The first bytes asked of a reader are these last ones.
inline constexpr std::uint64_t END_RECORD_REACH = 22 + 65535;

// The directory of an archive of `file_size` bytes that `read` gives out (a file on a server, say);
// empty when it cannot be found or does not lie inside the archive.
CentralDirectory read_central_directory(std::uint64_t file_size, const ArchiveReader& read);

}  // namespace qv
