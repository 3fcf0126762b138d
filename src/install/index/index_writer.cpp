#include "install/index/index_writer.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "core/errors.h"
#include "core/path_text.h"
#include "core/text.h"
#include "install/archive/central_directory.h"
#include "install/archive/entry_path.h"
#include "install/archive/entry_unpacker.h"
#include "install/archive/lone_top_folder.h"
#include "install/digest.h"
#include "install/game_path.h"
#include "install/index/chunk_list.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t TYPE_MASK = 0170000;
constexpr std::uint32_t LINK = 0120000;
constexpr std::uint32_t FOLDER = 0040000;
constexpr std::uint16_t ENCRYPTED = 1;

struct Located {
  const DirectoryRecord* record;
  std::string name;  // "/"-separated, without a trailing "/"
  bool folder;
  std::int64_t fetch_length;
};

// The entry's name for a message: as the archive says it is, or its bytes with U+FFFD for those
// that cannot be read.
std::string shown(const DirectoryRecord& record) { return record.text.value_or(utf8_with_replacements(record.name)); }

// The name the install lays the entry out under (entry_name_text), "/"-separated.
std::string plain_name(const DirectoryRecord& record) {
  if (!record.text)
    throw Failure("cannot index the entry \"" + shown(record) + "\": its name is flagged UTF-8 but is not");
  std::string name = entry_test_name(*record.text);
  while (name.ends_with('/')) name.pop_back();
  if (const auto problem = game_path_problem(name)) {
    throw Failure("cannot index the entry \"" + shown(record) + "\": the install would refuse " + *problem);
  }
  return name;
}

// The prefix to strip when the archive's build is wrapped in one folder (lone_top_folder); "" when
// it is not.
std::string wrapping_prefix(const std::vector<Located>& entries) {
  std::vector<TopEntry> top;
  top.reserve(entries.size());
  for (const Located& entry : entries) {
    const auto slash = entry.name.find('/');
    TopEntry::Kind kind = TopEntry::Kind::file;
    if (slash != std::string::npos || entry.folder) {
      kind = TopEntry::Kind::folder;
    } else if ((entry.record->unix_mode & TYPE_MASK) == LINK) {
      kind = TopEntry::Kind::other;
    }
    top.push_back({entry.name.substr(0, slash), kind});
  }
  const auto lone = lone_top_folder(top);
  return lone ? *lone + "/" : std::string();
}

std::string unpacked(std::ifstream& in, const DirectoryRecord& record, std::int64_t fetch_length, Sha256* digest,
                     ChunkList* chunks = nullptr) {
  std::string content;
  EntryUnpacker unpacker(record.method, static_cast<std::int64_t>(record.compressed_size),
                         static_cast<std::int64_t>(record.size), [&](std::string_view bytes) {
                           if (chunks != nullptr) chunks->feed(bytes);
                           if (digest != nullptr) {
                             digest->update(bytes);
                           } else {
                             content.append(bytes);
                           }
                         });
  in.seekg(static_cast<std::streamoff>(record.header_offset));
  std::vector<char> block(1 << 20);
  for (std::int64_t left = fetch_length; left > 0;) {
    in.read(block.data(), static_cast<std::streamsize>(std::min<std::int64_t>(left, block.size())));
    if (in.gcount() <= 0) break;
    unpacker.feed(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
    left -= in.gcount();
  }
  unpacker.finish();
  if (chunks != nullptr) chunks->finish();
  return content;
}

// Where an entry's data begins: after its local header's fixed part, name and extra field.
std::int64_t data_offset_of(std::ifstream& in, const DirectoryRecord& record) {
  unsigned char header[30] = {};
  in.clear();
  in.seekg(static_cast<std::streamoff>(record.header_offset));
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (in.gcount() != sizeof header) throw Failure("cannot index " + shown(record) + ": its local header is cut short");
  return static_cast<std::int64_t>(record.header_offset) + 30 + (header[26] | header[27] << 8) +
         (header[28] | header[29] << 8);
}

}  // namespace

std::vector<IndexEntry> index_archive(const fs::path& zip_path, const std::map<std::string, WrittenChunks>& written) {
  const CentralDirectory directory = read_central_directory(zip_path);
  if (directory.records.empty()) throw Failure(path_to_utf8(zip_path) + " is not a ZIP archive or holds nothing");

  // Each entry's record reaches to the next one's local header, the last one's to the directory.
  std::vector<std::uint64_t> starts;
  for (const auto& record : directory.records) starts.push_back(record.header_offset);
  std::ranges::sort(starts);
  std::vector<Located> entries;
  std::set<std::string> names;
  for (const auto& record : directory.records) {
    const auto next = std::ranges::upper_bound(starts, record.header_offset);
    const std::uint64_t end = next == starts.end() ? directory.offset : *next;
    if (end <= record.header_offset) throw Failure("cannot index " + shown(record) + ": it lies beyond the directory");
    std::string name = plain_name(record);
    const bool folder = entry_test_name(*record.text).ends_with('/') || (record.unix_mode & TYPE_MASK) == FOLDER;
    Located located{&record, std::move(name), folder, static_cast<std::int64_t>(end - record.header_offset)};
    if (!names.insert(located.name).second) throw Failure("cannot index " + shown(record) + ": it appears twice");
    entries.push_back(std::move(located));
  }

  const std::string top = wrapping_prefix(entries);
  std::ifstream in(zip_path, std::ios::binary);
  std::vector<IndexEntry> index;
  for (const Located& entry : entries) {
    std::string path = entry.name;
    if (!top.empty()) {
      if (path + "/" == top || (!path.starts_with(top))) continue;  // the top folder itself, ".DS_Store" beside it
      path = path.substr(top.size());
    }
    const DirectoryRecord& record = *entry.record;
    if (entry.folder) {
      index.push_back({.path = path, .kind = IndexEntry::Kind::folder});
      continue;
    }
    if (record.flags & ENCRYPTED) throw Failure("cannot index " + shown(record) + ": it is encrypted");
    if (record.method != ZIP_STORED && record.method != ZIP_DEFLATED) {
      throw Failure("cannot index " + shown(record) + ": it is compressed with method " +
                    std::to_string(record.method) + "; an index covers stored and deflated entries only");
    }
    if ((record.unix_mode & TYPE_MASK) == LINK) {
      const std::string target = unpacked(in, record, entry.fetch_length, nullptr);
      index.push_back({.path = path, .kind = IndexEntry::Kind::link, .target = entry_test_name(target)});
      continue;
    }
    Sha256 digest;
    const bool chunked_here =
        record.method == ZIP_STORED && static_cast<std::int64_t>(record.size) >= CHUNKED_FILE_SIZE;
    ChunkList chunks;
    unpacked(in, record, entry.fetch_length, &digest, chunked_here ? &chunks : nullptr);
    WrittenChunks located;
    if (const auto it = written.find(*record.text); it != written.end()) {
      located = it->second;
    } else if (chunked_here) {
      located = {data_offset_of(in, record), std::move(chunks.chunks())};
      for (IndexChunk& chunk : located.chunks) chunk.packed_length = chunk.length;
    }
    index.push_back({.path = path,
                     .size = static_cast<std::int64_t>(record.size),
                     .sha256 = digest.hex_digest(),
                     .executable = (record.unix_mode & 0100) != 0,
                     .header_offset = static_cast<std::int64_t>(record.header_offset),
                     .fetch_length = entry.fetch_length,
                     .method = record.method,
                     .compressed_size = static_cast<std::int64_t>(record.compressed_size),
                     .data_offset = located.data_offset,
                     .chunks = std::move(located.chunks)});
  }
  return index;
}

std::string index_file_name(const fs::path& zip_path) { return path_to_utf8(zip_path.stem()) + ".index.json"; }

}  // namespace qv
