#pragma once

#include <filesystem>

namespace qv {

// Puts on the disk, in one step, what was written into `folder` without a flush each (a staged build:
// its fetched parts, copies and extracted files), before it is swapped in for Game: on POSIX the file
// system that holds it is synced (syncfs), on Windows each file of the tree is flushed in one pass
// (FlushFileBuffers). Throws Failure with the system's text when the system cannot.
void make_tree_durable(const std::filesystem::path& folder);

}  // namespace qv
