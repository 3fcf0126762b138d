#include "install/index/kept_base.h"

#include <map>
#include <system_error>

#include "core/path_text.h"
#include "install/index/stage_from_index.h"

namespace qv {

namespace fs = std::filesystem;

std::optional<KeptBase> kept_base_for(const InstallSite& site, const std::vector<IndexEntry>& index,
                                      PreviousBuild previous) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(site.kept_build_dir, error))) {
    drop_kept_build(site);  // a file or a link in its place is no build
    return std::nullopt;
  }
  const auto record = previous == PreviousBuild::kept ? read_install_record(site.kept_build_dir) : std::nullopt;
  if (!record) {
    drop_kept_build(site);
    return std::nullopt;
  }
  std::map<std::string_view, const RecordedFile*> recorded;
  for (const RecordedFile& file : record->files) recorded.emplace(file.path, &file);
  KeptBase base{.root = site.kept_build_dir, .files = {}};
  RealFolders folders(site.kept_build_dir);
  for (const IndexEntry& entry : index) {
    if (entry.kind != IndexEntry::Kind::file) continue;
    const auto row = recorded.find(entry.path);
    if (row == recorded.end() || row->second->sha256 != entry.sha256 || row->second->size != entry.size) continue;
    // A record that noted no executable bit leaves the file's own to be looked at.
    const bool bit_differs = row->second->executable
                                 ? *row->second->executable != entry.executable
                                 : executable_bit_differs(base.root / path_from_utf8(entry.path), entry.executable);
    if (bit_differs || !still_as_recorded(folders, *row->second, record->recorded_at)) continue;
    base.files.emplace(entry.path, *row->second);
  }
  return base;
}

}  // namespace qv
