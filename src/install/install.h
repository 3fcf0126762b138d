#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/json_text.h"
#include "install/download/archive_download.h"

namespace qv {

using InstallProgress = std::function<void(const std::string& status, double fraction)>;

// Tells `progress` that the install reached the step `status`, at `fraction` of the way; nothing
// when no one listens.
inline void report_step(const InstallProgress& progress, const std::string& status, double fraction) {
  if (progress) progress(status, fraction);
}

// Finds the client somewhere else when it is not where the manifest says; "" when nowhere.
using ClientFinder = std::function<std::string()>;

// Everything one install of a published build needs.
struct BuildInstall {
  Json manifest{};            // the published build (filename, version, sha256, exe_relative, …)
  std::string archive_url{};  // where the archive is served
  std::string index_url{};    // where the build's file index is served; "" when the manifest names none
  std::filesystem::path game_dir{};
  DownloadStatusCallback on_download{};  // how the download of the whole archive stands (download_archive)
  ProgressCallback on_change_bytes{};    // for an update from the index: bytes fetched so far, bytes it fetches
  InstallProgress on_step{};             // "Checking download…" 0.92, "Installing game files…" 0.95
  std::function<void(const std::string&)> on_notice{};  // what the player should know of a whole install
  // Why an update from the build's file index gave way to a larger fetch (the whole index, a whole
  // file, the whole archive), in a sentence for the player and the host.
  std::function<void(const std::string&)> on_fallback{};
  ClientFinder find_elsewhere{};  // when the client is not at the manifest's exe_relative
  DownloadLimits limits{};        // stall, give-up and back-off times of the download
  const CancelFlag* cancel = nullptr;
  // For a repair: the recorded files a check made just before found missing or changed. That check
  // hashed every other recorded file, so an update from the index takes them as they are and fetches
  // only these; without a check, installed files are trusted by size and time, else hashed.
  std::optional<std::set<std::string>> found_damaged{};
  // Only fetch, ahead of the build's going live (prefetch_build): what the build lacks is kept in
  // the download folder, nothing is staged and Game is left as it is.
  bool fetch_only = false;
};

// Tells `request.on_fallback`, when anyone listens, that the update gives way to a larger fetch.
inline void report_fallback(const BuildInstall& request, const std::string& reason) {
  if (request.on_fallback) request.on_fallback(reason);
}

// Downloads, checks and installs the build, and returns the client's path.
//
// When the manifest names a file index and Game holds an earlier install with its record, only the
// files the install lacks are fetched (update_from_index); when that cannot be done, the whole
// archive is downloaded as below.
//
// The archive goes to "qvl-dl-{Game}" beside Game, hashed as it arrives and resumed from what an
// earlier run kept (download_archive); the digest is then compared with the manifest's sha256 and
// the build put in place of Game (stage_and_swap). The download folder goes once the install is
// whole, or when the archive is refused (no checksum, a wrong one); after any other failure it
// stays, so the next run goes on where this one stopped.
//
// Throws RequestFailure when the server refused the archive or the connection could not bring it
// (the flow words it for the player), Cancelled when `cancel` is set, and Failure with the player's
// words for everything else (too little disk space, another launcher installing into the same
// folder, writing the download, the checksum, the archive, the client not found).
std::filesystem::path install_build(const BuildInstall& request);

// What a fetch ahead left in the download folder for the next install of the build.
enum class Prefetched {
  parts,    // the entries and chunks the build's file index names beyond the installed build
  archive,  // the whole archive, its checksum checked
};

// Fetches ahead what the install of the build of `request` (a coming build, not yet current) will
// need, so that once the host makes it current its install fetches nothing: by the build's file
// index the parts the installed build lacks, else the whole archive, exactly as install_build would
// fetch them and into the same places, where install_build finds and checks them. Game is not
// touched. What an earlier fetch ahead kept for another build (one the host replaced) is removed
// first. Takes the site's lock, as an install does; throws as install_build (a damaged archive is
// removed), Cancelled when asked, the parts already fetched kept for the next try.
Prefetched prefetch_build(const BuildInstall& request);

// Removes what a fetch ahead kept beside `game_dir` for a build other than `kept_sha256` (the host
// withdrew or replaced it); "" removes any. Does nothing while another launcher installs there.
// Never fails.
void discard_prefetch(const std::filesystem::path& game_dir, std::string_view kept_sha256);

// The version and sha256 of the build a fetch ahead kept beside `game_dir` ("version", "sha256");
// an empty object when none.
Json prefetched_build(const std::filesystem::path& game_dir);

// Puts right what an install cut off by a crash or a kill left beside `game_dir` (see
// resolve_interrupted_install). Does nothing while another launcher installs there. Never fails:
// start-up calls it before there is anywhere to report a problem.
void recover_interrupted_install(const std::filesystem::path& game_dir);

}  // namespace qv
