#include "install/index/delta_update.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "core/c_file.h"
#include "core/errors.h"
#include "core/extended_path.h"
#include "core/own_folder.h"
#include "core/path_text.h"
#include "core/text.h"
#include "install/digest.h"
#include "install/digest_text.h"
#include "install/download/archive_url.h"
#include "install/index/chunk_reuse.h"
#include "install/index/entry_fetch.h"
#include "install/index/file_index.h"
#include "install/index/index_by_parts.h"
#include "install/index/index_fetch.h"
#include "install/index/kept_base.h"
#include "install/index/stage_from_index.h"
#include "install/install_decision.h"
#include "install/manifest.h"
#include "install/record/install_record.h"
#include "install/record/recorded_tree.h"
#include "install/site/disk_space.h"
#include "install/site/game_swap.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

bool is_regular_file(const fs::path& path, std::int64_t size) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  return !error && fs::is_regular_file(status) && static_cast<std::int64_t>(fs::file_size(path, error)) == size &&
         !error;
}

// Whether the file the record lists is a regular file of Game (reached without links) of its size.
bool is_plain_file(const fs::path& game, const RecordedFile& file) {
  std::error_code error;
  return fs::is_regular_file(status_inside(game, file.path)) &&
         static_cast<std::int64_t>(fs::file_size(game / path_from_utf8(file.path), error)) == file.size && !error;
}

// Whether the file the record lists holds its recorded content: trusted by size and time, else
// hashed. A file reached through a link is never Game's, so never a source.
bool holds_content_of(RealFolders& folders, const InstallRecord& record, const RecordedFile& file,
                      const CancelFlag* cancel) {
  if (still_as_recorded(folders, file, record.recorded_at)) return true;
  const fs::path& game = folders.game();
  if (!is_plain_file(game, file)) return false;
  try {
    return sha256_file(game / path_from_utf8(file.path), 1048576, cancel) == file.sha256;
  } catch (const Cancelled&) {
    throw;
  } catch (const Failure&) {
    return false;
  }
}

// A record of the files at the index's paths, for an install whose own record is lost: no time in it
// is trusted, so each file is hashed before it is used.
InstallRecord record_to_hash(const std::vector<IndexEntry>& index) {
  InstallRecord record{.files = {}, .recorded_at = INT64_MIN};
  for (const IndexEntry& entry : index) {
    if (entry.kind == IndexEntry::Kind::file) record.files.push_back({entry.path, entry.size, 0, entry.sha256});
  }
  return record;
}

// Where the content of each file of the new build can be found without fetching it.
class LocalContent {
 public:
  // With `found_damaged`, the record's files were hashed by a check just now, which found these
  // missing or changed: the others are not looked at again.
  LocalContent(const fs::path& game, const InstallRecord& record, const fs::path& parts_dir,
               const std::set<std::string>* found_damaged, const CancelFlag* cancel)
      : game_(game),
        record_(record),
        parts_dir_(parts_dir),
        found_damaged_(found_damaged),
        cancel_(cancel),
        folders_(game),
        // Parts are looked for only where an earlier run left any.
        parts_left_(fs::is_directory(fs::symlink_status(parts_dir, ignored_))) {
    for (const RecordedFile& file : record_.files) by_digest_.emplace(file.sha256, &file);
  }

  std::optional<fs::path> find(const IndexEntry& entry) {
    if (const fs::path part = part_path(parts_dir_, entry.sha256); parts_left_ && holds_part(part, entry)) return part;
    // The file at the entry's own path first, so an unchanged file is linked from where it was.
    const auto [first, last] = by_digest_.equal_range(entry.sha256);
    for (auto it = first; it != last; ++it) {
      if (it->second->path == entry.path && holds_recorded_content(*it->second))
        return game_ / path_from_utf8(entry.path);
    }
    for (auto it = first; it != last; ++it) {
      if (holds_recorded_content(*it->second)) return game_ / path_from_utf8(it->second->path);
    }
    return std::nullopt;
  }

 private:
  // A part an earlier run left is used only once its bytes proved to be the entry's: its name alone
  // is no proof. One that is not is removed, so it is fetched again.
  bool holds_part(const fs::path& part, const IndexEntry& entry) {
    if (!is_regular_file(part, entry.size)) return false;
    try {
      if (sha256_file(part, 1048576, cancel_) == entry.sha256) return true;
    } catch (const Cancelled&) {
      throw;
    } catch (const Failure&) {
    }
    std::error_code ignored;
    fs::remove(part, ignored);
    return false;
  }

  // Each file is looked at once.
  bool holds_recorded_content(const RecordedFile& file) {
    const auto known = checked_.find(file.path);
    if (known != checked_.end()) return known->second;
    const bool holds = found_damaged_ != nullptr ? !found_damaged_->contains(file.path) && is_plain_file(game_, file)
                                                 : holds_content_of(folders_, record_, file, cancel_);
    checked_.emplace(file.path, holds);
    return holds;
  }

  const fs::path& game_;
  const InstallRecord& record_;
  const fs::path& parts_dir_;
  const std::set<std::string>* found_damaged_;
  const CancelFlag* cancel_;
  std::error_code ignored_;
  RealFolders folders_;
  bool parts_left_;
  std::multimap<std::string, const RecordedFile*> by_digest_;
  std::map<std::string, bool> checked_;
};

// A file's content is hard-linked into the staged tree once; every further path with the same
// content gets a copy of its own, so that a write into one never changes another. A link also
// carries its source's executable bit: where the build wants another, the file is copied. The files
// a kept base holds as they are stay where they stand; as they may share their inodes with Game's
// files, a file of Game linked more than once is copied then.
DeltaPlan plan_update(const std::vector<IndexEntry>& index, LocalContent& local, const KeptBase* base) {
  DeltaPlan plan;
  std::map<std::string, const IndexEntry*> fetched_by_digest;
  std::set<fs::path> linked;
  const auto shared = [&](const fs::path& source) {
    std::error_code error;
    return base != nullptr && fs::hard_link_count(source, error) != 1;
  };
  const auto place = [&](const IndexEntry& entry, const fs::path& source) {
    const bool copied =
        executable_bit_differs(source, entry.executable) || !linked.insert(source).second || shared(source);
    plan.local.emplace(entry.path, Placement{source, copied});
  };
  for (const IndexEntry& entry : index) {
    if (entry.kind != IndexEntry::Kind::file || (base != nullptr && base->files.contains(entry.path))) continue;
    if (const auto found = local.find(entry)) {
      place(entry, *found);
    } else if (fetched_by_digest.emplace(entry.sha256, &entry).second) {
      // A further path of a fetched content copies the part, which the first takes as it is.
      plan.fetched.push_back(&entry);
    }
  }
  return plan;
}

// Whether the staged tree can take hard links: tried with an installed file the update links, else
// with a file made for the trial in the download folder, where the parts lie.
bool staging_links_work(const DeltaPlan& plan, const fs::path& download_dir) {
  const auto linked = std::ranges::find_if(plan.local, [](const auto& placed) { return !placed.second.copied; });
  if (linked != plan.local.end()) return hard_links_work(linked->second.source, download_dir);
  const fs::path trial = download_dir / "link-trial";
  std::error_code error;
  fs::remove(trial, error);
  if (!create_c_file(trial)) return true;  // nothing to try with: the writes themselves tell
  const bool linked_here = hard_links_work(trial, download_dir);
  fs::remove(trial, error);
  return linked_here;
}

// The room an update takes beside Game beyond what the disk holds already, in whole blocks: the
// parts it fetches, and what staging the new build writes (each file put together, each copy: of an
// installed file or of a part, every one where hard links cannot be made; a block for each folder
// and link; the records of the staged tree).
struct UpdateRoom {
  std::int64_t parts = 0;
  std::int64_t staged = 0;
};

UpdateRoom update_room(const std::vector<IndexEntry>& index, const DeltaPlan& plan,
                       const std::map<std::string, ChunkedFile>& chunked, const std::vector<FetchRun>& runs,
                       bool hard_links) {
  UpdateRoom room;
  for (const FetchRun& run : runs) {
    for (const FetchPiece& piece : run.pieces) room.parts += piece_room(piece);
  }
  std::set<std::string> placed;   // contents put together or taken from their part once
  std::set<std::string> folders;  // the index's, and every folder on the way to an entry
  std::int64_t record_bytes = 0;
  for (const IndexEntry& entry : index) {
    for (auto slash = entry.path.find('/'); slash != std::string::npos; slash = entry.path.find('/', slash + 1)) {
      folders.insert(entry.path.substr(0, slash));
    }
    if (entry.kind == IndexEntry::Kind::folder) folders.insert(entry.path);
    if (entry.kind == IndexEntry::Kind::link) room.staged += disk_room(1);
    if (entry.kind != IndexEntry::Kind::file) continue;
    // A row of the record: its path (escaped, at most six bytes a byte), size, time and digest.
    record_bytes += static_cast<std::int64_t>(entry.path.size()) * 6 + 128;
    bool written = !hard_links;
    if (const auto local = plan.local.find(entry.path); local != plan.local.end()) {
      written = written || local->second.copied;
    } else {
      // The first path of a fetched content takes its part, or is put together from its chunks.
      written = written || !placed.insert(entry.sha256).second || chunked.contains(entry.sha256);
    }
    if (written) room.staged += disk_room(entry.size);
  }
  room.staged += static_cast<std::int64_t>(folders.size()) * disk_room(1);
  room.staged += disk_room(record_bytes) + disk_room(1);  // and the version record
  return room;
}

// What the player reads when the disk fills up while the new build is staged: the staged tree is
// removed first, so the room free is what the next try has, and `needed` what it asks for.
Failure disk_filled_while_staging(const InstallSite& site, std::int64_t needed) {
  std::error_code ignored;
  fs::remove_all(site.staging_dir, ignored);
  const fs::path folder = site.game.parent_path();
  return Failure("The disk filled up while the new build was put together, so what was written of it was removed.\n" +
                     not_enough_space_message(folder, needed, available_space(folder)),
                 FailureKind::disk_space);
}

// What is left to fetch of `fetched`: the chunks of the files in `chunked` (by content) that are
// put together, and every other file whole; a piece whose part is already whole is left out.
std::vector<FetchPiece> pieces_to_fetch(const std::vector<const IndexEntry*>& fetched,
                                        const std::map<std::string, ChunkedFile>& chunked, const fs::path& parts_dir) {
  std::vector<FetchPiece> pieces;
  std::error_code error;
  for (const IndexEntry* entry : fetched) {
    if (const auto file = chunked.find(entry->sha256); file != chunked.end()) {
      for (const int chunk : file->second.fetched) {
        const IndexChunk& row = entry->chunks[static_cast<std::size_t>(chunk)];
        if (!fs::exists(chunk_part_path(parts_dir, row.digest), error)) pieces.push_back(chunk_piece(*entry, chunk));
      }
    } else if (!fs::exists(part_path(parts_dir, entry->sha256), error)) {
      pieces.push_back(whole_entry_piece(*entry));
    }
  }
  return pieces;
}

// What an update takes from where: the plan of each file, and the chunked files put together from
// the chunks at hand (by content).
struct UpdatePlan {
  DeltaPlan files;
  std::map<std::string, ChunkedFile> chunked;
  std::optional<KeptBase> base;  // the previous build kept beside Game, when it serves as the staging base
};

// Looks at the installed files and plans where each file of the new build comes from; nothing when
// the build packs a file the update cannot unpack (told as the reason).
std::optional<UpdatePlan> plan_from_installed(const InstallSite& site, const BuildInstall& request,
                                              const std::vector<IndexEntry>& index, const InstallRecord& record,
                                              bool own_record) {
  // Nothing downloads while the installed files are hashed, which takes a while for a large build.
  report_step(request.on_step, "Checking installed files…", 0.08);
  const fs::path parts_dir = parts_folder(site);
  LocalContent local(site.game, record, parts_dir,
                     own_record && request.found_damaged ? &*request.found_damaged : nullptr, request.cancel);
  std::optional<KeptBase> base = kept_base_for(site, index, request.previous_build);
  UpdatePlan plan{.files = plan_update(index, local, base ? &*base : nullptr), .chunked = {}, .base = std::move(base)};
  for (const IndexEntry* entry : plan.files.fetched) {
    if (entry->method != ZIP_STORED && entry->method != ZIP_DEFLATED) {
      whole_build_instead(request, "The build packs " + entry->path + " in a way an update cannot unpack.");
      return std::nullopt;
    }
  }
  // A chunked file is put together from the chunks at hand (in the installed file at its path, or the
  // one it seems renamed from) and the rest fetched alone; any other file is fetched whole.
  std::vector<std::string> installed_paths;
  std::vector<std::string> new_paths;
  for (const RecordedFile& file : record.files) installed_paths.push_back(file.path);
  for (const IndexEntry& entry : index) new_paths.push_back(entry.path);
  for (const IndexEntry* entry : plan.files.fetched) {
    if (entry->chunks.empty()) continue;
    const auto seeds = chunk_seeds(*entry, site.game, installed_paths, new_paths);
    ChunkedFile file = plan_chunked_file(*entry, seeds, parts_dir, request.cancel);
    // With nothing at hand the whole entry is as good, and leaves a part of the whole file.
    if (file.reused_bytes == 0) continue;
    plan.chunked.emplace(entry->sha256, std::move(file));
  }
  return plan;
}

// Fetches what the plan lacks into the parts folder, once the disk is seen to hold it and the
// staged build; the room counted, or nothing when the whole archive is the better way (told).
//
// A chunk whose bytes are not the index's is never put into a file: that file is fetched again
// whole, once; any other piece that fails, or a whole file that fails again, leaves the whole
// archive as the way left. The parts already checked stay, for whatever comes next.
std::optional<UpdateRoom> fetch_missing(const InstallSite& site, const BuildInstall& request,
                                        const std::vector<IndexEntry>& index, UpdatePlan& plan,
                                        std::int64_t archive_size, std::int64_t unkept_index_room) {
  const fs::path parts_dir = parts_folder(site);
  UpdateRoom room;
  DownloadLimits fetch_limits = request.limits;
  std::int64_t reported_before = 0;  // bytes of the attempts before, so the count never goes back
  std::int64_t reported = 0;
  const ProgressCallback on_bytes = [&](std::int64_t received, std::int64_t total) {
    reported = received;
    if (request.on_download) {
      request.on_download({.reached = reported_before + received, .total = reported_before + total, .changes = true});
    }
  };
  for (bool first_attempt = true;; first_attempt = false) {
    std::vector<FetchRun> runs;
    try {
      runs = plan_fetch_runs(pieces_to_fetch(plan.files.fetched, plan.chunked, parts_dir));
    } catch (const DeltaUnusable& unusable) {
      whole_build_instead(request, unusable.what());
      return std::nullopt;
    }
    // Only what is still to fetch counts: parts an earlier attempt left are content at hand. The
    // runs lie apart inside the archive, so their sum is no larger than it.
    std::int64_t fetch_bytes = 0;
    for (const FetchRun& run : runs) fetch_bytes += run.end - run.first;
    if (fetch_bytes > archive_size / 2) {
      whole_build_instead(request, "Most of the build changed.");
      return std::nullopt;
    }
    // The room counted at first holds the file fetched whole as well: its size is the file's.
    if (first_attempt) {
      room = update_room(index, plan.files, plan.chunked, runs, staging_links_work(plan.files, site.download_dir));
      // The next try keeps the index before it asks for room.
      room.staged += unkept_index_room;
      require_free_space(site.game.parent_path(), room.parts + room.staged);
      fetch_limits.installed_size = room.staged;  // named with the parts when the disk fills up
    }
    try {
      fetch_entries(request.archive_url, runs, parts_dir, on_bytes, fetch_limits, request.cancel, request.on_line);
      return room;
    } catch (const PieceMismatch& mismatch) {
      // Kept bytes of an earlier run that do not prove the entry's are gone: it is fetched again whole.
      if (!mismatch.kept_bytes && (mismatch.chunk < 0 || plan.chunked.erase(mismatch.entry->sha256) == 0)) {
        whole_build_instead(request, mismatch.what());
        return std::nullopt;
      }
      report_fallback(request, std::string(mismatch.what()) + " Downloading the whole file instead.");
      reported_before += reported;
      reported = 0;
    } catch (const DeltaUnusable& unusable) {
      whole_build_instead(request, unusable.what());
      return std::nullopt;
    }
  }
}

// Stages the new build beside Game from its parts and the installed files; false when the whole
// archive is the way left (told). Throws a full disk's Failure, and what the disk cannot take.
bool stage_new_build(const InstallSite& site, const BuildInstall& request, const std::vector<IndexEntry>& index,
                     const UpdatePlan& plan, const UpdateRoom& room) {
  report_step(request.on_step, "Installing game files…", 0.95);
  StandingTree standing;
  if (plan.base) {
    try {
      standing = take_kept_base(*plan.base, index, site.staging_dir);
    } catch (const std::exception& failure) {
      // Its files were planned on: the whole archive is the way left.
      return whole_build_instead(request, "The previous build kept beside Game could not be brought to the new one: " +
                                              std::string(failure.what()));
    }
  }
  try {
    stage_build(index, plan.files, plan.chunked, parts_folder(site), site.staging_dir, standing, request.cancel);
    return true;
  } catch (const AssemblyFailed&) {
    // The staged tree goes with the caller's StagingFolder; the whole archive is the way left.
    return whole_build_instead(request, "A file of the build could not be put together from its pieces.");
  } catch (const DiskFull&) {
    throw disk_filled_while_staging(site, room.staged);
  } catch (const fs::filesystem_error& failure) {
    // A disk that cannot take the build stops the install; anything else the file system refuses
    // (a path too long for it, a name it cannot hold) is the index's, and the archive may still
    // install whole. The file named is the one written: a failed copy names its source first.
    const fs::path& written = failure.path2().empty() ? failure.path1() : failure.path2();
    const std::string cannot_write =
        "Cannot write " + path_to_utf8(plain_path(written)) + ": " + failure.code().message();
    if (is_disk_full(failure.code())) throw disk_filled_while_staging(site, room.staged);
    if (failure.code() == std::errc::file_too_large) throw Failure(cannot_write);
    return whole_build_instead(request, cannot_write + ".");
  }
}

// Records the staged build and swaps it into Game's place; the chunks fetched for it go.
void swap_in(const InstallSite& site, const BuildInstall& request, const std::vector<IndexEntry>& index,
             const UpdatePlan& plan, std::int64_t staged_room) {
  std::map<std::string, std::string> digests;
  for (const IndexEntry& entry : index) {
    if (entry.kind == IndexEntry::Kind::file) digests.emplace(entry.path, entry.sha256);
  }
  bool previous_removed = false;
  const std::map<std::string, RecordedFile> no_rows;
  try {
    previous_removed =
        put_in_place(site.staging_dir, site, request.manifest,
                     record_laid_out_tree(site.staging_dir, digests, plan.base ? plan.base->files : no_rows),
                     request.cancel, request.previous_build);
  } catch (const DiskFull&) {
    throw disk_filled_while_staging(site, staged_room);
  }
  if (!previous_removed && request.on_notice) request.on_notice(previous_build_left_message(site));
  std::error_code ignored;
  fs::remove_all(chunk_parts_folder(parts_folder(site)), ignored);
}

}  // namespace

fs::path parts_folder(const InstallSite& site) { return site.download_dir / "parts"; }

void discard_installed_parts(const InstallSite& site) {
  const fs::path parts_dir = parts_folder(site);
  // A link in the folder's place leads to files of someone else's: it goes, and nothing through it.
  remove_link_in_place(parts_dir);
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(parts_dir, error))) return;
  const auto record = read_install_record(site.game);
  if (!record) return;
  std::multimap<std::string, const RecordedFile*> installed;
  for (const RecordedFile& file : record->files) installed.emplace(file.sha256, &file);
  // A part goes only when Game really holds its content: an interrupted repair fetched parts for
  // files the record lists but Game no longer holds.
  RealFolders folders(site.game);
  const auto held = [&](const std::string& digest) {
    const auto [first, last] = installed.equal_range(digest);
    return std::any_of(first, last,
                       [&](const auto& file) { return holds_content_of(folders, *record, *file.second, nullptr); });
  };
  std::vector<fs::path> served;
  for (auto it = fs::directory_iterator(parts_dir, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    if (held(path_to_utf8(it->path().filename()))) served.push_back(it->path());
  }
  for (const fs::path& part : served) fs::remove(part, error);
  fs::remove(parts_dir, error);  // only when nothing else is left in it
}

bool update_from_index(const InstallSite& site, const BuildInstall& request) {
  // Without an index or an installed build there is nothing to update from: the whole install is
  // the way, not a fallback.
  if (request.index_url.empty() || read_local_version(site.game).empty()) return false;
  const std::int64_t archive_size = stated_size(request.manifest);
  if (archive_size == 0) return whole_build_instead(request, "The host's manifest does not state the build's size.");
  const auto fetched_index = fetch_index(site, request, archive_size);
  if (!fetched_index) return false;
  const std::vector<IndexEntry>& index = fetched_index->entries;
  const auto own_record = read_install_record(site.game);
  const InstallRecord record = own_record.value_or(record_to_hash(index));
  auto plan = plan_from_installed(site, request, index, record, own_record.has_value());
  if (!plan) return false;
  const auto room = fetch_missing(site, request, index, *plan, archive_size, fetched_index->unkept_room);
  if (!room) return false;
  // Fetched ahead: the install that follows finds every part and checks it again.
  if (request.fetch_only) return true;
  // The staged tree goes on every way out but the swap, which takes it into Game's place.
  const StagingFolder staging(site.staging_dir);
  if (!stage_new_build(site, request, index, *plan, *room)) return false;
  swap_in(site, request, index, *plan, room->staged);
  keep_installed_index(site, fetched_index->text, fetched_index->head, index);
  return true;
}

}  // namespace qv
