// Any bytes as a build's file index: index_from_json either refuses them with a Failure or gives
// rows an update can lay out safely: paths that pass the one path rule, each once, none named like
// the launcher's records, every file's bytes inside the archive, and, laid out in a folder as an
// update stages them, every path and every link resolving inside that folder.

#include <set>

#include "core/errors.h"
#include "core/path_text.h"
#include "fuzz_support.h"
#include "install/game_path.h"
#include "install/index/file_index.h"
#include "install/record/install_record.h"

using qv::fuzzing::require;

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t ARCHIVE_SIZE = 1 << 20;

bool is_within(const fs::path& folder, const fs::path& path) {
  auto inside = path.begin();
  for (auto it = folder.begin(); it != folder.end(); ++it, ++inside) {
    if (inside == path.end() || *inside != *it) return false;
  }
  return true;
}

// Lays the rows out in `game` as the update's staging does, with empty files, and checks where every
// path then leads. A row the file system refuses (a name too long for the folder's depth) is passed.
void lay_out_and_resolve(const std::vector<qv::IndexEntry>& entries, const fs::path& game) {
  std::error_code error;
  fs::create_directories(game);
  for (const qv::IndexEntry& entry : entries) {
    const fs::path target = game / qv::path_from_utf8(entry.path);
    fs::create_directories(target.parent_path(), error);
    if (entry.kind == qv::IndexEntry::Kind::folder) fs::create_directories(target, error);
    if (entry.kind == qv::IndexEntry::Kind::link) fs::create_symlink(qv::path_from_utf8(entry.target), target, error);
    if (entry.kind == qv::IndexEntry::Kind::file) qv::fuzzing::WorkFolder::touch(target);
  }
  const fs::path root = fs::canonical(game);
  for (const qv::IndexEntry& entry : entries) {
    const fs::path resolved = fs::weakly_canonical(game / qv::path_from_utf8(entry.path), error);
    if (error) continue;  // a loop of links: the file system refuses it, nothing leaves Game
    require(is_within(root, resolved), "every path and link resolves inside Game");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qv::fuzzing::WorkFolder work;
  std::vector<qv::IndexEntry> entries;
  try {
    entries = qv::index_from_json(qv::fuzzing::bytes_of(data, size), ARCHIVE_SIZE);
  } catch (const qv::Failure&) {
    return 0;
  }
  std::set<std::string> paths;
  for (const qv::IndexEntry& entry : entries) {
    require(qv::is_game_path(entry.path), "every path passes the path rule");
    require(paths.insert(entry.path).second, "no path is listed twice");
    const std::string top = entry.path.substr(0, entry.path.find('/'));
    require(top != "installed_version.json" && top != qv::INSTALL_RECORD_FILE,
            "no row stands for the launcher's records");
    if (entry.kind == qv::IndexEntry::Kind::file) {
      require(entry.header_offset >= 0 && entry.fetch_length > entry.compressed_size && entry.compressed_size >= 0 &&
                  entry.header_offset + entry.fetch_length <= ARCHIVE_SIZE,
              "every file's bytes lie inside the archive");
      require(entry.sha256.size() == 64, "every file has a digest");
    }
  }
  lay_out_and_resolve(entries, work.fresh() / "Game");
  (void)qv::index_to_json(entries);
  return 0;
}
