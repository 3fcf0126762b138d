#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "install/index/chunk_reuse.h"
#include "install/index/file_index.h"
#include "install/index/kept_base.h"

namespace qv {

// Where one file of the new build comes from, and whether it is copied rather than hard-linked.
struct Placement {
  std::filesystem::path source;
  bool copied = false;
};

struct DeltaPlan {
  std::map<std::string, Placement> local;  // by the entry's path
  std::vector<const IndexEntry*> fetched;  // each content once
};

// Whether the file's executable bit differs from the one the build wants; never where the system
// keeps no such bit (Windows tells a program by its name), so it forces no copy there.
bool executable_bit_differs(const std::filesystem::path& path, bool wanted);

// Whether a hard link can be made from the installed file `source` into `folder` (beside the staged
// tree, on its file system): not on FAT or exFAT, for one, where reuse copies every file instead.
bool hard_links_work(const std::filesystem::path& source, const std::filesystem::path& folder);

// A chunked file's content could not be put together as the index says.
struct AssemblyFailed {};

// What stands in the staging folder before the build is laid out in it: files of the build as the
// index has them and folders of the build, nothing else. Nothing in a staging folder made empty.
struct StandingTree {
  std::set<std::string> files;    // "/"-separated paths
  std::set<std::string> folders;  // "/"-separated paths, each with every folder above it
};

// Makes the kept build `base` the staging folder `staged` (an empty folder, replaced) and clears it
// of everything the build `index` does not lay out as it stands: files other than `base.files`
// (the player's files carried into it once, its records), links, and folders the build has not, or
// has as a file. Only the paths that differ are touched. Throws Failure (FolderUnreadable among them)
// or std::filesystem::filesystem_error; the staging folder then holds what is left of the kept build.
StandingTree take_kept_base(const KeptBase& base, const std::vector<IndexEntry>& index,
                            const std::filesystem::path& staged);

// Lays out the new build in `staged` from local content, the fetched parts and the chunked files put
// together from their chunks (by content), around what already stands there (`standing`). Throws
// AssemblyFailed when a chunked file is not the build's.
void stage_build(const std::vector<IndexEntry>& index, const DeltaPlan& plan,
                 const std::map<std::string, ChunkedFile>& chunked, const std::filesystem::path& parts_dir,
                 const std::filesystem::path& staged, const StandingTree& standing, const CancelFlag* cancel);

}  // namespace qv
