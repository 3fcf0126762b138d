#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "install/index/chunk_reuse.h"
#include "install/index/file_index.h"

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

// Lays out the new build in `staged` from local content, the fetched parts and the chunked files put
// together from their chunks (by content). Throws AssemblyFailed when a chunked file is not the
// build's.
void stage_build(const std::vector<IndexEntry>& index, const DeltaPlan& plan,
                 const std::map<std::string, ChunkedFile>& chunked, const std::filesystem::path& parts_dir,
                 const std::filesystem::path& staged, const CancelFlag* cancel);

}  // namespace qv
