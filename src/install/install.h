#pragma once

#include <filesystem>
#include <string_view>

#include "core/json_text.h"
#include "install/install_request.h"

namespace qv {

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
