#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/json_text.h"
#include "install/install_request.h"
#include "install/record/install_record.h"
#include "install/site/install_site.h"

namespace qv {

// Makes Game hold the build in `zip_path` (already checked against the manifest) and its version
// record, so that Game is at every moment either the whole previous build with its record or the
// whole new one with its own. The caller holds the site's lock.
//
// The archive is extracted into the staging folder beside Game, a lone top-level folder unwrapped
// (".DS_Store" files beside it do not count), every link checked to stay inside what becomes Game,
// and the record written into the staged tree. Then Game is set aside, the staged tree renamed into
// its place and the previous build removed or kept (`previous`). The staged tree also gets the record of its files,
// their digests computed while they were extracted. Game is only ever renamed, never emptied and filled: where it
// cannot be renamed (a file in it held open on Windows, Game a mount point) the install fails with Game as it was, the
// previous build and its records.
//
// Returns false when the previous build, set aside, could not be removed (the next start tries again).
//
// Throws Failure before Game is touched for everything the archive or the disk refuses ("Unsafe
// path in zip: …", "Unsafe extract path: …", the archive reader's or system's message, a
// Failure for too little room), "Cannot put the new build in place of {Game}: …" when Game cannot
// be renamed, and Cancelled when `cancel` is set before the swap.
//
// Defined with the extraction (archive_swap.cpp, in qv_install, which needs libarchive).
bool stage_and_swap(const InstallSite& site, const std::filesystem::path& zip_path, const Json& manifest,
                    const CancelFlag* cancel, PreviousBuild previous);

// The staging folder beside Game, made empty when created and removed on every way out; a failure to
// remove it is left to the next recovery.
class StagingFolder {
 public:
  explicit StagingFolder(const std::filesystem::path& path);
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

 private:
  std::filesystem::path path_;
};

// Writes the record of `files` and the version record for `manifest` into the whole build `staged`
// beside Game, then puts it in Game's place as stage_and_swap does, returning what stage_and_swap
// returns. Throws Failure with the system's message or the one for a Game that cannot be renamed,
// Cancelled when `cancel` is set before the swap; Game is then as it was.
bool put_in_place(const std::filesystem::path& staged, const InstallSite& site, const Json& manifest,
                  const std::vector<RecordedFile>& files, const CancelFlag* cancel, PreviousBuild previous);

// What the player is told when the previous build could not be removed.
std::string previous_build_left_message(const InstallSite& site);

}  // namespace qv
