#include "install/index/part_paths.h"

#include "core/path_text.h"

namespace qv {

namespace fs = std::filesystem;

fs::path part_path(const fs::path& parts_dir, const std::string& sha256) { return parts_dir / path_from_utf8(sha256); }

fs::path chunk_parts_folder(const fs::path& parts_dir) { return parts_dir / "chunks"; }

fs::path chunk_part_path(const fs::path& parts_dir, const std::string& digest) {
  return chunk_parts_folder(parts_dir) / path_from_utf8(digest);
}

fs::path partial_record_path(const fs::path& parts_dir, const std::string& sha256) {
  return parts_dir / path_from_utf8(sha256 + ".partial");
}

}  // namespace qv
