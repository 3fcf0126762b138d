#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "install/record/install_record.h"

namespace qv {

// The record of every regular file under `tree` (no link followed), the launcher's own two records
// aside, in path order, with each file's executable bit. Each digest is taken from `known` (keyed by
// the "/"-separated path inside `tree`) and computed from the file only where it is missing there.
// Throws Failure when a file cannot be read, FolderUnreadable (core/folder_walk.h) when a folder cannot.
std::vector<RecordedFile> record_tree(const std::filesystem::path& tree,
                                      const std::map<std::string, std::string>& known);

}  // namespace qv
