#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The general purpose flag of an entry whose name (and comment) is UTF-8.
inline constexpr std::uint16_t ZIP_UTF8_NAME_FLAG = 1 << 11;

// An entry's name as text, as the archive says it is: the stored bytes where the entry is flagged
// UTF-8 (nothing when they are not UTF-8), else the Info-ZIP Unicode path field among its `extra`
// fields while that field's CRC-32 matches the stored bytes, else the stored bytes read as CP437,
// the ZIP format's own character set. The install, the file index, the record and the publisher
// all name an entry by this.
std::optional<std::string> entry_name_text(std::string_view stored, std::uint16_t flags, std::string_view extra);

// The entry names as text (entry_name_text), keyed by what libarchive, told that names without the
// UTF-8 flag are CP437, hands out for each: the name as UTF-8 text, with every "\" turned into "/"
// and without the Unicode path field, which it then leaves aside; it hands out no name at all for
// one flagged UTF-8 whose bytes are not. This is how extraction names an entry as the archive says
// on every platform, and how a message can still quote an entry the way the archive lists it.
struct StoredNames {
  std::map<std::string, std::string> by_test_name;
  std::set<std::string> ambiguous;    // keys of entries named apart that libarchive hands out alike
  std::vector<std::string> not_utf8;  // names flagged UTF-8 that are not, in directory order
};

// Empty when the directory cannot be found or does not lie inside the file.
StoredNames stored_entry_names(const std::filesystem::path& zip_path);

// One record of the central directory, as stored (ZIP64 sizes and offset already read).
struct DirectoryRecord {
  std::string name;                 // the bytes as stored
  std::optional<std::string> text;  // the name as text (entry_name_text); none when it cannot be read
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
