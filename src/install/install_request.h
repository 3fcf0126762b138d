#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/cancel.h"
#include "core/json_text.h"
#include "install/download_status.h"
#include "install/transfer_limits.h"

namespace qv {

using InstallProgress = std::function<void(const std::string& status, double fraction)>;

// Tells `progress` that the install reached the step `status`, at `fraction` of the way; nothing
// when no one listens.
inline void report_step(const InstallProgress& progress, const std::string& status, double fraction) {
  if (progress) progress(status, fraction);
}

// What becomes of the build that leaves Game in a swap: removed, or kept beside Game
// (InstallSite::kept_build_dir, in place of any kept before) as the base of the next update, which
// then brings that tree to its build by touching only the paths that differ.
enum class PreviousBuild { removed, kept };

// Finds the client somewhere else when it is not where the manifest says; "" when nowhere.
using ClientFinder = std::function<std::string()>;

// Everything one install of a published build needs.
struct BuildInstall {
  Json manifest{};            // the published build (filename, version, sha256, exe_relative, …)
  std::string archive_url{};  // where the archive is served
  std::string index_url{};    // where the build's file index is served; "" when the manifest names none
  std::filesystem::path game_dir{};
  DownloadStatusCallback on_download{};  // how the download stands: of the whole archive, or of an update's changes
  LineReport on_line{};                  // for an update from the index: a slow or lost line, before asking again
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
  // Removed, the previous build kept before goes as well and the next update stages its build anew.
  PreviousBuild previous_build = PreviousBuild::kept;
};

// Tells `request.on_fallback`, when anyone listens, that the update gives way to a larger fetch.
inline void report_fallback(const BuildInstall& request, const std::string& reason) {
  if (request.on_fallback) request.on_fallback(reason);
}

// Tells why an update gives way to the whole archive, `why` made a sentence (some failures' texts
// end without a full stop); false, for the caller to return.
inline bool whole_build_instead(const BuildInstall& request, const std::string& why) {
  report_fallback(request, why + (why.ends_with('.') ? "" : ".") + " Downloading the whole build instead.");
  return false;
}

}  // namespace qv
