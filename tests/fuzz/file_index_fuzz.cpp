// Any bytes as a build's file index: index_from_json either refuses them with a Failure or gives
// rows an update can lay out safely: plain relative paths, each once, none under a link, none named
// like the launcher's records, and every file's bytes inside the archive.

#include <set>

#include "core/errors.h"
#include "fuzz_support.h"
#include "install/file_index.h"
#include "install/install_record.h"

using qv::fuzzing::require;

namespace {

constexpr std::int64_t kArchiveSize = 1 << 20;

bool is_plain(const std::string& path) {
  if (path.empty() || path.starts_with('/') || path.find('\\') != std::string::npos) return false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = path.find('/', from);
    const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    from = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<qv::IndexEntry> entries;
  try {
    entries = qv::index_from_json(qv::fuzzing::bytes_of(data, size), kArchiveSize);
  } catch (const qv::Failure&) {
    return 0;
  }
  std::set<std::string> paths;
  std::set<std::string> links;
  for (const qv::IndexEntry& entry : entries) {
    require(is_plain(entry.path), "every path is plain and relative");
    require(paths.insert(entry.path).second, "no path is listed twice");
    require(entry.path != "installed_version.json" && entry.path != qv::INSTALL_RECORD_FILE,
            "no row stands for the launcher's records");
    if (entry.kind == qv::IndexEntry::Kind::link) links.insert(entry.path);
    if (entry.kind == qv::IndexEntry::Kind::file) {
      require(entry.header_offset >= 0 && entry.fetch_length > entry.compressed_size && entry.compressed_size >= 0 &&
                  entry.header_offset + entry.fetch_length <= kArchiveSize,
              "every file's bytes lie inside the archive");
      require(entry.sha256.size() == 64, "every file has a digest");
    }
  }
  for (const std::string& path : paths) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      require(!links.contains(path.substr(0, slash)), "no path lies under a link");
    }
  }
  (void)qv::index_to_json(entries);
  return 0;
}
