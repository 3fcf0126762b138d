#pragma once

#include <filesystem>

namespace qv {

// A link that stands for a folder: on POSIX a symbolic link, on Windows a directory junction,
// which every program follows and which needs no special right to make.

// Makes `link` a folder link to `target` (an absolute path). Throws Failure with the system's
// message alone (a drive or system that makes no such links: exFAT, Wine), nothing left at `link`.
void make_folder_link(const std::filesystem::path& link, const std::filesystem::path& target);

// Whether `path` is itself a folder link (or, on POSIX, any symbolic link), without following it.
bool is_folder_link(const std::filesystem::path& path);

// Removes the folder link `path` itself, never what it leads to. Returns whether nothing is left.
bool remove_folder_link(const std::filesystem::path& path);

}  // namespace qv
