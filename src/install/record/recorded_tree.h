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

// The record of a tree laid out from a build's list, whose regular files are exactly those of
// `known` (path to digest), without a walk: a file of `standing` (files that stood in the tree as
// their row says, looked at just before) keeps its row, every other file is looked at once. In path
// order. Throws Failure when a file cannot be read.
std::vector<RecordedFile> record_laid_out_tree(const std::filesystem::path& tree,
                                               const std::map<std::string, std::string>& known,
                                               const std::map<std::string, RecordedFile>& standing);

}  // namespace qv
