#include "install/delta_update.h"

#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "core/errors.h"
#include "core/path_text.h"
#include "core/text.h"
#include "install/digest.h"
#include "install/disk_space.h"
#include "install/entry_fetch.h"
#include "install/file_index.h"
#include "install/game_swap.h"
#include "install/http_answer.h"
#include "install/install_record.h"
#include "install/manifest.h"
#include "install/recorded_tree.h"
#include "install/update_plan.h"
#include "net/curl_transfer.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// An index is a few hundred bytes per file; anything larger than this is no index.
constexpr std::int64_t kLargestIndex = 256 << 20;

void report(const InstallProgress& progress_cb, const std::string& status, double fraction) {
  if (progress_cb) progress_cb(status, fraction);
}

// The index's bytes, or nothing when they cannot be fetched whole.
std::optional<std::string> fetch_index_text(const BuildInstall& request) {
  try {
    CurlTransfer transfer(request.index_url, std::chrono::duration<double>(request.limits.stall).count());
    transfer.set_cancel(request.cancel);
    transfer.add_header("Accept: */*");
    std::string text;
    transfer.set_body_sink([&](std::string_view piece) {
      if (static_cast<std::int64_t>(text.size() + piece.size()) > kLargestIndex) throw Failure("index too large");
      text.append(piece);
    });
    if (transfer.perform() != CURLE_OK) return std::nullopt;
    require_success_status(transfer);
    return text;
  } catch (const Cancelled&) {
    throw;
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// The index the manifest names, checked against its digest; nothing when it is unusable.
std::optional<std::vector<IndexEntry>> fetch_index(const BuildInstall& request, std::int64_t archive_size) {
  const std::string expected = ascii_lower(trim(member_text(request.manifest, INDEX_SHA256_KEY)));
  if (request.index_url.empty() || expected.empty()) return std::nullopt;
  const auto text = fetch_index_text(request);
  if (!text) return std::nullopt;
  Sha256 digest;
  digest.update(*text);
  if (digest.hex_digest() != expected) return std::nullopt;
  try {
    return index_from_json(decode_json_body(*text), archive_size);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

bool is_regular_file(const fs::path& path, std::int64_t size) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  return !error && fs::is_regular_file(status) && static_cast<std::int64_t>(fs::file_size(path, error)) == size &&
         !error;
}

// Where the content of each file of the new build can be found without fetching it.
class LocalContent {
 public:
  LocalContent(const fs::path& game, const InstallRecord& record, const fs::path& parts_dir, RecordTrust trust)
      : game_(game), record_(record), parts_dir_(parts_dir), trust_(trust) {
    for (const RecordedFile& file : record_.files) by_digest_.emplace(file.sha256, &file);
  }

  std::optional<fs::path> find(const IndexEntry& entry) {
    if (const fs::path part = part_path(parts_dir_, entry.sha256); is_regular_file(part, entry.size)) return part;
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
  // Trusted by size and time, else hashed; each file is looked at once.
  bool holds_recorded_content(const RecordedFile& file) {
    const auto known = checked_.find(file.path);
    if (known != checked_.end()) return known->second;
    const fs::path path = game_ / path_from_utf8(file.path);
    bool holds = trust_ == RecordTrust::size_and_time && still_as_recorded(game_, file, record_.recorded_at);
    if (!holds && is_regular_file(path, file.size)) {
      try {
        holds = sha256_file(path) == file.sha256;
      } catch (const Failure&) {
        holds = false;
      }
    }
    checked_.emplace(file.path, holds);
    return holds;
  }

  const fs::path& game_;
  const InstallRecord& record_;
  const fs::path& parts_dir_;
  RecordTrust trust_;
  std::multimap<std::string, const RecordedFile*> by_digest_;
  std::map<std::string, bool> checked_;
};

struct DeltaPlan {
  std::map<std::string, fs::path> local;   // by the entry's path
  std::vector<const IndexEntry*> fetched;  // each content once
  std::int64_t fetched_size = 0;           // unpacked
};

DeltaPlan plan_update(const std::vector<IndexEntry>& index, LocalContent& local) {
  DeltaPlan plan;
  std::map<std::string, const IndexEntry*> fetched_by_digest;
  for (const IndexEntry& entry : index) {
    if (entry.kind != IndexEntry::Kind::file) continue;
    if (const auto found = local.find(entry)) {
      plan.local.emplace(entry.path, *found);
    } else if (fetched_by_digest.emplace(entry.sha256, &entry).second) {
      plan.fetched.push_back(&entry);
      plan.fetched_size += entry.size;
    }
  }
  return plan;
}

bool is_executable(const fs::path& path) {
  std::error_code error;
  return (fs::status(path, error).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// Puts the content of `source` at `target` with the executable bit the build wants: a hard link
// when the bit already matches, else (or where no link can be made) a copy.
void place_file(const fs::path& source, const fs::path& target, bool executable) {
  std::error_code error;
  if (is_executable(source) == executable) {
    fs::create_hard_link(source, target, error);
    if (!error) return;
  }
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  fs::last_write_time(target, fs::last_write_time(source));
  constexpr fs::perms kExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(target, kExec, executable ? fs::perm_options::add : fs::perm_options::remove);
}

// Lays out the new build in `staged` from local content and the fetched parts.
void stage_build(const std::vector<IndexEntry>& index, const DeltaPlan& plan, const fs::path& parts_dir,
                 const fs::path& staged, const CancelFlag* cancel) {
  for (const IndexEntry& entry : index) {
    throw_if_cancelled(cancel);
    const fs::path target = staged / path_from_utf8(entry.path);
    fs::create_directories(target.parent_path());
    switch (entry.kind) {
      case IndexEntry::Kind::folder:
        fs::create_directories(target);
        break;
      case IndexEntry::Kind::link:
        fs::create_symlink(path_from_utf8(entry.target), target);
        break;
      case IndexEntry::Kind::file: {
        const auto local = plan.local.find(entry.path);
        place_file(local != plan.local.end() ? local->second : part_path(parts_dir, entry.sha256), target,
                   entry.executable);
        break;
      }
    }
  }
}

fs::path parts_folder(const InstallSite& site) { return site.download_dir / "parts"; }

}  // namespace

void discard_installed_parts(const InstallSite& site) {
  const fs::path parts_dir = parts_folder(site);
  std::error_code error;
  if (!fs::exists(parts_dir, error)) return;
  const auto record = read_install_record(site.game);
  if (!record) return;
  std::set<std::string> installed;
  for (const RecordedFile& file : record->files) installed.insert(file.sha256);
  std::vector<fs::path> served;
  for (auto it = fs::directory_iterator(parts_dir, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    if (installed.contains(path_to_utf8(it->path().filename()))) served.push_back(it->path());
  }
  for (const fs::path& part : served) fs::remove(part, error);
  fs::remove(parts_dir, error);  // only when nothing else is left in it
}

bool update_from_index(const InstallSite& site, const BuildInstall& request) {
  if (request.index_url.empty() || read_local_version(site.game).empty()) return false;
  const auto record = read_install_record(site.game);
  const std::int64_t archive_size = stated_size(request.manifest);
  if (!record || archive_size == 0) return false;
  const auto index = fetch_index(request, archive_size);
  if (!index) return false;

  // Nothing downloads while the installed files are hashed, which takes a while for a large build.
  report(request.on_step, "Checking installed files…", 0.08);
  const fs::path parts_dir = parts_folder(site);
  LocalContent local(site.game, *record, parts_dir, request.record_trust);
  const DeltaPlan plan = plan_update(*index, local);
  std::int64_t fetch_bytes = 0;
  for (const IndexEntry* entry : plan.fetched) {
    if (entry->method != ZIP_STORED && entry->method != ZIP_DEFLATED) return false;
    fetch_bytes += entry->fetch_length;
  }
  if (fetch_bytes > archive_size / 2) return false;

  std::vector<FetchRun> runs;
  try {
    runs = plan_fetch_runs(plan.fetched);
  } catch (const DeltaUnusable&) {
    return false;
  }
  require_free_space(site.game.parent_path(), plan.fetched_size);
  try {
    fetch_entries(request.archive_url, runs, parts_dir, request.on_change_bytes, request.limits, request.cancel);
  } catch (const DeltaUnusable&) {
    return false;  // the parts already checked stay, for whatever comes next
  }

  report(request.on_step, "Installing game files…", 0.95);
  const StagingFolder staging(site.staging_dir);
  std::map<std::string, std::string> digests;
  for (const IndexEntry& entry : *index) {
    if (entry.kind == IndexEntry::Kind::file) digests.emplace(entry.path, entry.sha256);
  }
  try {
    stage_build(*index, plan, parts_dir, site.staging_dir, request.cancel);
  } catch (const fs::filesystem_error& failure) {
    throw Failure("Cannot write " + path_to_utf8(failure.path1()) + ": " + failure.code().message());
  }
  if (!put_in_place(site.staging_dir, site, request.manifest, record_tree(site.staging_dir, digests), request.cancel) &&
      request.on_notice) {
    request.on_notice(previous_build_left_message(site));
  }
  return true;
}

}  // namespace qv
