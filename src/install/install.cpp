#include "install/install.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "core/atomic_file.h"
#include "core/contained_path.h"
#include "core/errors.h"
#include "core/own_folder.h"
#include "core/path_text.h"
#include "core/text.h"
#include "install/archive/central_directory.h"
#include "install/digest.h"
#include "install/digest_text.h"
#include "install/download/archive_download.h"
#include "install/download/archive_url.h"
#include "install/index/delta_update.h"
#include "install/index/index_by_parts.h"
#include "install/install_decision.h"
#include "install/manifest.h"
#include "install/site/disk_space.h"
#include "install/site/game_move.h"
#include "install/site/game_swap.h"
#include "install/site/install_lock.h"
#include "install/site/install_site.h"
#include "install/site/installed_size.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// One install's hold on its site: the lock taken and the leftovers of an interrupted run put right
// first. The download folder goes with the lock when it holds nothing else.
class SiteSession {
 public:
  explicit SiteSession(const fs::path& game_dir) : site_(install_site(game_dir)) {
    // The lock lives in the download folder: a link in that folder's place would put the lock, the
    // record and the archive somewhere else.
    remove_link_in_place(site_.download_dir);
    lock_ = InstallLock::try_take(site_.lock_file());
    if (!lock_) {
      throw Failure("Another launcher is installing the game into " + path_to_utf8(site_.game) +
                        " right now. Wait until it has finished, then try again.",
                    FailureKind::busy);
    }
    resolve_interrupted_install(site_);
    // A kill between the swap and the removal of the download leaves the download of the build
    // now in place: it has served.
    discard_downloads_of(site_.download_dir, member_text(read_local_version(site_.game), "sha256"));
    discard_installed_parts(site_);
  }
  ~SiteSession() {
    if (holds_only_the_lock()) lock_->release_removing_folder();
  }
  SiteSession(const SiteSession&) = delete;
  SiteSession& operator=(const SiteSession&) = delete;

  const InstallSite& site() const { return site_; }
  // The build is in place: its download has served.
  void finish() { lock_->release_removing_folder(); }

 private:
  bool holds_only_the_lock() const {
    std::error_code error;
    for (auto it = fs::directory_iterator(site_.download_dir, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
      if (it->path() != site_.lock_file()) return false;
    }
    return true;
  }

  InstallSite site_;
  std::unique_ptr<InstallLock> lock_;
};

void report_notice(const BuildInstall& request, const std::string& text) {
  if (request.on_notice) request.on_notice(text);
}

// Refuses an archive whose digest `actual` is not the one the manifest publishes.
void check_digest(const Json& manifest, const std::string& actual) {
  const std::string expected = stated_digest(manifest);
  if (expected.empty()) {
    throw Failure("The published build has no checksum, so it was not installed. Ask the host to publish it again.");
  }
  if (actual != expected) {
    throw Failure(
        "Downloaded file is damaged (checksum mismatch).\nTry Download / Update again. If it keeps failing, tell the "
        "host.",
        FailureKind::damaged_download);
  }
}

fs::path installed_client(const fs::path& game_dir, const Json& manifest, const ClientFinder& find_elsewhere) {
  const std::string relative = install_relative_client(manifest);
  if (const auto client = resolve_inside(game_dir, relative); client && fs::exists(*client)) return *client;
  if (find_elsewhere) {
    if (const std::string found = find_elsewhere(); !found.empty()) return found;
  }
  throw Failure("Install finished, but could not find " + relative +
                " in Game\\.\nAsk the host to check the published zip.");
}

// The local copy's name in the download folder; never the name of the lock beside it.
std::string download_name(const Json& manifest, const InstallSite& site) {
  const std::string name = local_archive_name(member_text(manifest, "filename"));
  return name == path_to_utf8(site.lock_file().filename()) ? "build.zip" : name;
}

// How much the archive fills once unpacked, read from its own directory when a fetch ahead (or an
// earlier run) left it whole on disk: the install then asks the host for no archive byte at all. The
// download checks the file's digest before anything is unpacked. Nothing when the file is not whole.
std::optional<std::int64_t> kept_whole_installed_size(const fs::path& archive, std::int64_t stated) {
  std::error_code error;
  const auto status = fs::symlink_status(archive, error);
  if (error || !fs::is_regular_file(status) || stated <= 0 ||
      static_cast<std::int64_t>(fs::file_size(archive, error)) != stated || error) {
    return std::nullopt;
  }
  try {
    const CentralDirectory directory = read_central_directory(archive);
    if (directory.records.empty()) return stated;
    return room_for_files(unpacked_size(directory, stated), static_cast<std::int64_t>(directory.records.size()));
  } catch (const std::exception&) {
    return stated;  // a damaged file fails its digest before anything is unpacked
  }
}

// The record of what a fetch ahead keeps in the download folder: the build's version and sha256.
fs::path prefetch_mark(const InstallSite& site) { return site.download_dir / "coming-build.json"; }

Json read_prefetch_mark(const InstallSite& site) {
  try {
    Json mark = decode_json_body(read_file_bytes(prefetch_mark(site), 4096));
    if (mark.is_object() && mark.contains("sha256") && mark["sha256"].is_string()) return mark;
  } catch (const Failure&) {
    // Missing or damaged: nothing is known to be kept.
  }
  return Json::object();
}

// Removes what a fetch ahead kept for a build other than `kept_sha256` ("": any); the caller holds
// the lock. The parts go whole: parts of the installed build's own update are gone by then
// (discard_installed_parts), and a fetch ahead runs only over an install that is current.
void discard_prefetch_other_than(const InstallSite& site, std::string_view kept_sha256) {
  const Json mark = read_prefetch_mark(site);
  std::error_code ignored;
  if (!fs::exists(prefetch_mark(site), ignored)) return;
  const std::string marked = stated_digest(mark);
  if (!marked.empty() && marked == comparable_digest(kept_sha256)) return;
  discard_downloads_of(site.download_dir, marked);
  remove_work_tree(parts_folder(site));
  fs::remove(prefetch_mark(site), ignored);
}

// Downloads the whole archive into `archive`, resuming what an earlier run left of it, and gives
// the digest of its bytes. Every other download of the site is dropped first.
std::string download_whole_archive(const BuildInstall& request, const fs::path& archive) {
  discard_downloads_other_than(archive);
  DownloadLimits limits = request.limits;
  limits.stated_size = stated_size(request.manifest);
  const auto kept_size = kept_whole_installed_size(archive, limits.stated_size);
  limits.installed_size =
      kept_size ? *kept_size : installed_size(request.archive_url, limits.stated_size, limits, request.cancel);
  return download_archive(request.archive_url, archive, stated_digest(request.manifest), request.on_download, limits,
                          request.cancel);
}

// Checks the downloaded archive's digest against the manifest; a damaged or unsigned file is never
// resumed.
void check_download(const Json& manifest, const std::string& digest, const fs::path& archive) {
  try {
    check_digest(manifest, digest);
  } catch (const Failure&) {
    discard_download(archive);
    throw;
  }
}

// Runs `step`; where it finds too little room on the disk while the previous build is kept beside
// Game, that build goes, giving back the room of the files it alone holds, and `step` runs once more.
template <typename Step>
auto making_room_of_kept_build(const InstallSite& site, const Step& step) {
  try {
    return step();
  } catch (const Failure& failure) {
    if (failure.kind() != FailureKind::disk_space || !drop_kept_build(site)) throw;
  }
  return step();
}

}  // namespace

fs::path install_build(const BuildInstall& request) {
  SiteSession session(request.game_dir);
  const InstallSite& site = session.site();
  if (making_room_of_kept_build(site, [&] { return update_from_index(site, request); })) {
    session.finish();
    return installed_client(request.game_dir, request.manifest, request.find_elsewhere);
  }
  const fs::path archive = site.download_dir / download_name(request.manifest, site);

  const std::string digest = making_room_of_kept_build(site, [&] { return download_whole_archive(request, archive); });
  report_step(request.on_step, "Checking download…", 0.92);
  check_download(request.manifest, digest, archive);
  report_step(request.on_step, "Installing game files…", 0.95);
  const bool previous_removed = making_room_of_kept_build(
      site, [&] { return stage_and_swap(site, archive, request.manifest, request.cancel, request.previous_build); });
  // Under the site's lock, as every write of the install.
  try {
    keep_index_of_installed_build(site, request);
  } catch (const Cancelled&) {
    // The build is in place: the next update fetches the index whole.
  }
  session.finish();
  if (!previous_removed) report_notice(request, previous_build_left_message(site));
  return installed_client(request.game_dir, request.manifest, request.find_elsewhere);
}

Prefetched prefetch_build(const BuildInstall& request) {
  BuildInstall fetch = request;
  fetch.fetch_only = true;
  const std::string digest = stated_digest(request.manifest);
  if (digest.empty()) check_digest(request.manifest, digest);  // refused before any byte is fetched
  SiteSession session(request.game_dir);
  const InstallSite& site = session.site();
  discard_prefetch_other_than(site, digest);
  write_file_atomically(prefetch_mark(site), dump_file_form(Json{{"version", member_text(request.manifest, "version")},
                                                                 {"sha256", digest}}));
  if (making_room_of_kept_build(site, [&] { return update_from_index(site, fetch); })) return Prefetched::parts;

  const fs::path archive = site.download_dir / download_name(request.manifest, site);
  check_download(request.manifest,
                 making_room_of_kept_build(site, [&] { return download_whole_archive(request, archive); }), archive);
  return Prefetched::archive;
}

void discard_prefetch(const fs::path& game_dir, std::string_view kept_sha256) {
  try {
    SiteSession session(game_dir);
    discard_prefetch_other_than(session.site(), kept_sha256);
  } catch (const std::exception&) {
    // Busy or unreadable: the next look tries again.
  }
}

Json prefetched_build(const fs::path& game_dir) {
  const InstallSite site = install_site(game_dir);
  std::error_code ignored;
  if (!fs::exists(prefetch_mark(site), ignored)) return Json::object();
  return read_prefetch_mark(site);
}

void recover_interrupted_install(const fs::path& game_dir) {
  // A move of the game to another folder first, so that the install's site is where Game leads.
  finish_interrupted_move(game_dir);
  try {
    SiteSession session(game_dir);
  } catch (const std::exception&) {
    // Busy or unreadable: the next install tries again.
  }
}

}  // namespace qv
