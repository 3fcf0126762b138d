#include "install/site/game_swap.h"

#include <set>
#include <system_error>
#include <vector>

#include "core/contained_path.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "install/archive/extract.h"
#include "install/archive/lone_top_folder.h"
#include "install/manifest.h"
#include "install/record/install_record.h"
#include "install/record/recorded_tree.h"
#include "install/site/disk_space.h"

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

// Sets Game aside and renames the staged tree into its place; false, with Game as it was, when
// either rename cannot be made.
bool swap_by_renaming(const fs::path& staged, const InstallSite& site) {
  std::error_code error;
  const bool had_game = fs::exists(fs::symlink_status(site.game, error));
  if (had_game) {
    fs::rename(site.game, site.set_aside_dir, error);
    if (error) return false;
  }
  fs::rename(staged, site.game, error);
  if (error) {
    std::error_code put_back;
    if (had_game) fs::rename(site.set_aside_dir, site.game, put_back);
    // Left for the recovery of the next run, which puts the previous build back.
    if (put_back) throw Failure("Cannot replace " + path_to_utf8(site.game) + ": " + error.message());
    return false;
  }
  remove_work_tree(site.set_aside_dir);
  return true;
}

void copy_file_with_times(const fs::path& from, const fs::path& to) {
  const auto status = fs::symlink_status(from);
  if (fs::is_symlink(status)) {
    std::error_code ignored;
    fs::remove(to, ignored);
    fs::copy_symlink(from, to);
    return;
  }
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, status.permissions());
  fs::last_write_time(to, fs::last_write_time(from));
}

void copy_tree_with_times(const fs::path& from, const fs::path& to) {
  fs::create_directory(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    const auto target = to / entry.path().filename();
    if (fs::is_directory(fs::symlink_status(entry.path()))) {
      copy_tree_with_times(entry.path(), target);
    } else {
      copy_file_with_times(entry.path(), target);
    }
  }
  fs::permissions(to, fs::status(from).permissions());
  fs::last_write_time(to, fs::last_write_time(from));
}

// The way when Game cannot be renamed: Game emptied (a file that cannot be removed is left) and
// filled by copying. The record goes first and comes back last.
void fill_by_copying(const fs::path& source, const fs::path& game) {
  std::error_code ignored;
  if (fs::exists(game)) {
    fs::remove(game / LOCAL_VERSION_FILE);
    for (const auto& entry : fs::directory_iterator(game)) fs::remove_all(entry.path(), ignored);
  } else {
    fs::create_directories(game);
  }
  for (const auto& entry : fs::directory_iterator(source)) {
    const auto target = game / entry.path().filename();
    if (fs::is_directory(fs::symlink_status(entry.path()))) {
      fs::remove_all(target, ignored);
      if (fs::exists(fs::symlink_status(target))) {
        throw Failure("Cannot replace " + path_to_utf8(target) + ": it could not be removed.");
      }
      copy_tree_with_times(entry.path(), target);
    } else if (entry.path().filename() != LOCAL_VERSION_FILE) {
      copy_file_with_times(entry.path(), target);
    }
  }
  fs::copy_file(source / LOCAL_VERSION_FILE, game / LOCAL_VERSION_FILE, fs::copy_options::overwrite_existing);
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

// Carries into `staged` every regular file of Game that the previous build did not bring (by its
// record; with no record, every file): what the game and the player wrote there, its logs,
// settings and saves. Each is hard-linked, or copied where a link cannot be made, so Game keeps
// its own until the swap. Game is walked without following links, and a path the new build takes
// stays the build's.
void carry_players_files(const fs::path& game, const fs::path& staged, const CancelFlag* cancel) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(game, error))) return;
  const auto previous = read_install_record(game);
  std::set<std::string> brought;
  if (previous) {
    for (const RecordedFile& file : previous->files) brought.insert(file.path);
  }
  for (auto it = fs::recursive_directory_iterator(game, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    throw_if_cancelled(cancel);
    if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
    const fs::path relative = it->path().lexically_relative(game);
    const std::string key = generic_path_to_utf8(relative);
    if (key == LOCAL_VERSION_FILE || key == INSTALL_RECORD_FILE || brought.contains(key)) continue;
    // Nothing of the build stands there, and every folder on the way is a real folder or missing.
    if (status_inside(staged, key).type() != fs::file_type::not_found) continue;
    const fs::path target = staged / relative;
    fs::create_directories(target.parent_path());
    std::error_code not_linked;
    fs::create_hard_link(it->path(), target, not_linked);
    if (not_linked) copy_file_with_times(it->path(), target);
  }
}

}  // namespace

StagingFolder::StagingFolder(const fs::path& path) : path_(path) {
  std::error_code error;
  fs::remove_all(path_, error);
  fs::create_directories(path_, error);
  if (error) throw Failure("Cannot create " + path_to_utf8(path_) + ": " + error.message());
}

StagingFolder::~StagingFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string previous_build_left_message(const InstallSite& site) {
  return "The previous build could not be removed from " + path_to_utf8(site.set_aside_dir) +
         ". The launcher tries again at its next start; you can also delete that folder yourself.";
}

bool put_in_place(const fs::path& staged, const InstallSite& site, const Json& manifest,
                  const std::vector<RecordedFile>& files, const CancelFlag* cancel) {
  try {
    carry_players_files(site.game, staged, cancel);
    write_install_record(staged, files);
    write_local_version(staged, manifest);
    throw_if_cancelled(cancel);
    if (!swap_by_renaming(staged, site)) fill_by_copying(staged, site.game);
  } catch (const fs::filesystem_error& failure) {
    throw Failure("Cannot write " + path_to_utf8(failure.path1()) + ": " + failure.code().message());
  }
  std::error_code error;
  return !fs::exists(fs::symlink_status(site.set_aside_dir, error));
}

bool stage_and_swap(const InstallSite& site, const fs::path& zip_path, const Json& manifest, const CancelFlag* cancel) {
  const StagingFolder staging(site.staging_dir);
  // The old build stays until the new one is whole, so the new one needs its full size.
  const ExtractedTree extracted = safe_extract_zip(
      zip_path, site.staging_dir, cancel,
      [&](std::int64_t unpacked_bytes) { require_free_space(site.game.parent_path(), unpacked_bytes); });
  fs::path source;
  std::vector<RecordedFile> files;
  try {
    source = unwrapped(site.staging_dir);
    refuse_links_leaving(source, site.staging_dir, extracted.links);
    files = record_tree(source, digests_inside(extracted.digests, source, site.staging_dir));
  } catch (const fs::filesystem_error& failure) {
    throw Failure("Cannot write " + path_to_utf8(failure.path1()) + ": " + failure.code().message());
  }
  return put_in_place(source, site, manifest, files, cancel);
}

}  // namespace qv
