#include "install/index/chunk_reuse.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "core/c_file.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "install/digest.h"
#include "install/index/chunk_list.h"
#include "install/index/part_paths.h"
#include "install/record/install_record.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string chunk_digest(std::string_view bytes) { return sha256_text(bytes).substr(0, CHUNK_DIGEST_DIGITS); }

// The bytes [offset, offset + length) of the file open in `in`; fewer when it is shorter.
std::string read_at(std::ifstream& in, std::int64_t offset, std::int64_t length) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  return bytes;
}

// Whether a chunk part an earlier run left holds the chunk; one that does not is removed.
bool holds_chunk(const fs::path& part, const IndexChunk& chunk) {
  std::error_code error;
  const auto status = fs::symlink_status(part, error);
  if (error || !fs::is_regular_file(status)) return false;
  std::ifstream in(part, std::ios::binary);
  if (in && static_cast<std::int64_t>(fs::file_size(part, error)) == chunk.length && !error &&
      chunk_digest(read_at(in, 0, chunk.length)) == chunk.digest) {
    return true;
  }
  in.close();
  fs::remove(part, error);
  return false;
}

std::string last_component(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
std::string extension_of(const std::string& path) {
  const std::string name = last_component(path);
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool is_plain_file_inside(const fs::path& game, const std::string& path) {
  return fs::is_regular_file(status_inside(game, path));
}

}  // namespace

ChunkedFile plan_chunked_file(const IndexEntry& entry, const std::vector<fs::path>& seeds, const fs::path& parts_dir,
                              const CancelFlag* cancel) {
  std::set<std::string> wanted;
  for (const IndexChunk& chunk : entry.chunks) wanted.insert(chunk.digest);
  // Each wanted digest found in a seed, with where its bytes lie there.
  std::map<std::string, ChunkSource> at_hand;
  for (const fs::path& seed : seeds) {
    std::vector<IndexChunk> chunks;
    try {
      chunks = chunks_of_file(seed, cancel);
    } catch (const Cancelled&) {
      throw;
    } catch (const Failure&) {
      continue;
    }
    std::int64_t offset = 0;
    for (const IndexChunk& chunk : chunks) {
      if (wanted.contains(chunk.digest)) at_hand.emplace(chunk.digest, ChunkSource{seed, offset});
      offset += chunk.length;
    }
  }
  ChunkedFile file{.entry = &entry};
  std::set<std::string> fetched;
  for (std::size_t i = 0; i < entry.chunks.size(); ++i) {
    const IndexChunk& chunk = entry.chunks[i];
    if (const auto found = at_hand.find(chunk.digest); found != at_hand.end()) {
      file.sources.push_back(found->second);
      file.reused_bytes += chunk.length;
      continue;
    }
    file.sources.push_back({});
    // A chunk repeated in the file is fetched once; a part already whole is not fetched again.
    if (fetched.contains(chunk.digest)) continue;
    fetched.insert(chunk.digest);
    if (holds_chunk(chunk_part_path(parts_dir, chunk.digest), chunk)) {
      file.reused_bytes += chunk.length;
    } else {
      file.fetched.push_back(static_cast<int>(i));
    }
  }
  return file;
}

std::vector<fs::path> chunk_seeds(const IndexEntry& entry, const fs::path& game,
                                  const std::vector<std::string>& installed_paths,
                                  const std::vector<std::string>& new_paths) {
  std::vector<fs::path> seeds;
  if (is_plain_file_inside(game, entry.path)) seeds.push_back(game / path_from_utf8(entry.path));
  const std::set<std::string> staying(new_paths.begin(), new_paths.end());
  const std::string name = last_component(entry.path);
  const std::string folder = folder_of(entry.path);
  const std::string extension = extension_of(entry.path);
  std::string same_name;
  std::string same_kind;
  std::int64_t same_kind_distance = INT64_MAX;
  for (const std::string& path : installed_paths) {
    if (staying.contains(path) || !is_plain_file_inside(game, path)) continue;
    if (last_component(path) == name) {
      same_name = path;
      break;
    }
    if (folder_of(path) == folder && extension_of(path) == extension) {
      std::error_code error;
      const auto size = static_cast<std::int64_t>(fs::file_size(game / path_from_utf8(path), error));
      const std::int64_t distance = error ? INT64_MAX - 1 : (size > entry.size ? size - entry.size : entry.size - size);
      if (distance < same_kind_distance) {
        same_kind = path;
        same_kind_distance = distance;
      }
    }
  }
  const std::string& renamed_from = !same_name.empty() ? same_name : same_kind;
  if (!renamed_from.empty()) seeds.push_back(game / path_from_utf8(renamed_from));
  return seeds;
}

bool assemble_chunked_file(const ChunkedFile& file, const fs::path& parts_dir, const fs::path& target,
                           const CancelFlag* cancel) {
  const IndexEntry& entry = *file.entry;
  const auto fail = [&](int error_number) {
    fail_write("Cannot write " + path_to_utf8(target) + ": " + std::generic_category().message(error_number),
               std::error_code(error_number, std::generic_category()));
  };
  CFile out = open_c_file(target, "wb");
  if (!out) fail(errno);
  Sha256 digest;
  std::map<fs::path, std::ifstream> open;
  for (std::size_t i = 0; i < entry.chunks.size(); ++i) {
    throw_if_cancelled(cancel);
    const IndexChunk& chunk = entry.chunks[i];
    const ChunkSource& source = file.sources[i];
    const fs::path path = source.file.empty() ? chunk_part_path(parts_dir, chunk.digest) : source.file;
    auto [it, added] = open.try_emplace(path);
    if (added) it->second.open(path, std::ios::binary);
    const std::string bytes = it->second ? read_at(it->second, source.offset, chunk.length) : std::string();
    // A source gone or shorter than when it was cut: what is put together cannot be the file.
    if (static_cast<std::int64_t>(bytes.size()) != chunk.length) break;
    digest.update(bytes);
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) {
      const int error_number = errno;
      out.reset();
      fail(error_number);
    }
  }
  if (std::fclose(out.release()) != 0) fail(errno);
  if (digest.hex_digest() == entry.sha256) return true;
  std::error_code ignored;
  fs::remove(target, ignored);
  return false;
}

}  // namespace qv
