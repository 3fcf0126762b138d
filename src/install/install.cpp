#include "install/install.h"

#include <memory>
#include <system_error>

#include "core/contained_path.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/text.h"
#include "install/digest.h"
#include "install/download/archive_download.h"
#include "install/download/archive_url.h"
#include "install/index/delta_update.h"
#include "install/install_decision.h"
#include "install/manifest.h"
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
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(site_.download_dir, error))) fs::remove(site_.download_dir, error);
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

std::string expected_digest(const Json& manifest) { return ascii_lower(trim(member_text(manifest, "sha256"))); }

// Refuses an archive whose digest `actual` is not the one the manifest publishes.
void check_digest(const Json& manifest, const std::string& actual) {
  const std::string expected = expected_digest(manifest);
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

}  // namespace

fs::path install_build(const BuildInstall& request) {
  SiteSession session(request.game_dir);
  const InstallSite& site = session.site();
  if (update_from_index(site, request)) {
    session.finish();
    return installed_client(request.game_dir, request.manifest, request.find_elsewhere);
  }
  const fs::path archive = site.download_dir / download_name(request.manifest, site);

  discard_downloads_other_than(archive);
  DownloadLimits limits = request.limits;
  limits.stated_size = stated_size(request.manifest);
  limits.installed_size = installed_size(request.archive_url, limits.stated_size, limits, request.cancel);
  const std::string digest = download_archive(request.archive_url, archive, expected_digest(request.manifest),
                                              request.on_download, limits, request.cancel);

  report_step(request.on_step, "Checking download…", 0.92);
  try {
    check_digest(request.manifest, digest);
  } catch (const Failure&) {
    discard_download(archive);  // a damaged or unsigned file is never resumed
    throw;
  }
  report_step(request.on_step, "Installing game files…", 0.95);
  const bool previous_removed = stage_and_swap(site, archive, request.manifest, request.cancel);
  session.finish();
  if (!previous_removed) report_notice(request, previous_build_left_message(site));
  return installed_client(request.game_dir, request.manifest, request.find_elsewhere);
}

void recover_interrupted_install(const fs::path& game_dir) {
  try {
    SiteSession session(game_dir);
  } catch (const std::exception&) {
    // Busy or unreadable: the next install tries again.
  }
}

}  // namespace qv
