// The swap's first half for a whole archive: extraction into the staging folder, which needs
// libarchive; the rest of the swap (game_swap.cpp) touches only local files.
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "core/contained_path.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "install/archive/extract.h"
#include "install/archive/lone_top_folder.h"
#include "install/record/recorded_tree.h"
#include "install/site/disk_space.h"
#include "install/site/game_swap.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The folder that becomes Game: the staging folder, or the lone folder the build is wrapped in
// (lone_top_folder).
fs::path unwrapped(const fs::path& staging) {
  std::vector<TopEntry> top;
  for (const auto& entry : fs::directory_iterator(staging)) {
    const auto status = entry.symlink_status();
    const TopEntry::Kind kind = fs::is_directory(status)      ? TopEntry::Kind::folder
                                : fs::is_regular_file(status) ? TopEntry::Kind::file
                                                              : TopEntry::Kind::other;
    top.push_back({path_to_utf8(entry.path().filename()), kind});
  }
  const auto lone = lone_top_folder(top);
  return lone ? staging / path_from_utf8(*lone) : staging;
}

// Extraction kept every link inside the staging folder; unwrapping may leave one pointing beside
// the new Game ("top/l" -> "../victim.txt"), so each link the archive made is checked again against
// what becomes Game.
void refuse_links_leaving(const fs::path& source, const fs::path& staging, const std::vector<fs::path>& links) {
  const fs::path resolved_source = resolve_path(source);
  for (const auto& relative : links) {
    const fs::path link = staging / relative;
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    if (error) continue;  // replaced by a later entry of the same name
    const fs::path reached = resolve_path(target.is_absolute() ? target : link.parent_path() / target);
    if (target.is_absolute() || !is_within(resolved_source, reached)) {
      throw Failure("Unsafe extract path: " + generic_path_to_utf8(relative));
    }
  }
}

// The extraction's digests keyed by path inside `source`, which is the staging folder or the lone
// folder unwrapped from it.
std::map<std::string, std::string> digests_inside(const ExtractedDigests& extracted, const fs::path& source,
                                                  const fs::path& staging) {
  const std::string relative = generic_path_to_utf8(source.lexically_relative(staging));
  if (relative == ".") return extracted;
  const std::string prefix = relative + "/";
  std::map<std::string, std::string> inside;
  for (const auto& [path, digest] : extracted) {
    if (path.starts_with(prefix)) inside.emplace(path.substr(prefix.size()), digest);
  }
  return inside;
}

// stage_and_swap with `needed` told the room the unpacked build takes; a disk that fills up throws
// DiskFull, the staging folder removed.
bool stage_and_swap_taking(const InstallSite& site, const fs::path& zip_path, const Json& manifest,
                           const CancelFlag* cancel, PreviousBuild previous, std::int64_t& needed) {
  const StagingFolder staging(site.staging_dir);
  // The old build stays until the new one is whole, so the new one needs its full size.
  const ExtractedTree extracted =
      safe_extract_zip(zip_path, site.staging_dir, cancel, [&](std::int64_t unpacked_bytes, std::int64_t entries) {
        needed = room_for_files(unpacked_bytes, entries);
        require_free_space(site.game.parent_path(), needed);
      });
  fs::path source;
  std::vector<RecordedFile> files;
  try {
    source = unwrapped(site.staging_dir);
    refuse_links_leaving(source, site.staging_dir, extracted.links);
    files = record_tree(source, digests_inside(extracted.digests, source, site.staging_dir));
  } catch (const fs::filesystem_error& failure) {
    throw Failure("Cannot write " + path_to_utf8(failure.path1()) + ": " + failure.code().message());
  }
  return put_in_place(source, site, manifest, files, cancel, previous);
}

}  // namespace

bool stage_and_swap(const InstallSite& site, const fs::path& zip_path, const Json& manifest, const CancelFlag* cancel,
                    PreviousBuild previous) {
  std::int64_t needed = 0;
  try {
    return stage_and_swap_taking(site, zip_path, manifest, cancel, previous, needed);
  } catch (const DiskFull&) {
    // The download stays for the next try, which needs the room of the unpacked build again.
    const fs::path folder = site.game.parent_path();
    throw Failure("The disk filled up while the game files were unpacked, so what was unpacked was removed.\n" +
                      not_enough_space_message(folder, needed, available_space(folder)),
                  FailureKind::disk_space);
  }
}

}  // namespace qv
