#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/json_text.h"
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
// its place and the previous build removed. The staged tree also gets the record of its files, their
// digests computed while they were extracted. Where a rename cannot be made (another file system, a
// file held open on Windows) Game is filled by copying instead: its record is removed first, so an
// install cut off while copying is never taken for a whole one.
//
// Returns false when the previous build, set aside, could not be removed (the next start tries again).
//
// Throws Failure before Game is touched for everything the archive or the disk refuses ("Unsafe
// path in zip: …", "Unsafe extract path: …", the archive reader's or system's message, a
// Failure for too little room), and Cancelled when `cancel` is set before the swap.
bool stage_and_swap(const InstallSite& site, const std::filesystem::path& zip_path, const Json& manifest,
                    const CancelFlag* cancel);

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
// returns. Throws Failure with the system's message, Cancelled when `cancel` is set before the swap.
bool put_in_place(const std::filesystem::path& staged, const InstallSite& site, const Json& manifest,
                  const std::vector<RecordedFile>& files, const CancelFlag* cancel);

// What the player is told when the previous build could not be removed.
std::string previous_build_left_message(const InstallSite& site);

}  // namespace qv
