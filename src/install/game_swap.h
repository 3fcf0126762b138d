#pragma once

#include <filesystem>

#include "core/cancel.h"
#include "core/json_text.h"
#include "install/install_site.h"

namespace qv {

// Makes Game hold the build in `zip_path` (already checked against the manifest) and its version
// record, so that Game is at every moment either the whole previous build with its record or the
// whole new one with its own. The caller holds the site's lock.
//
// The archive is extracted into the staging folder beside Game, a lone top-level folder unwrapped
// (".DS_Store" files beside it do not count), every link checked to stay inside what becomes Game,
// and the record written into the staged tree. Then Game is set aside, the staged tree renamed into
// its place and the previous build removed. Where a rename cannot be made (another file system, a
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

}  // namespace qv
