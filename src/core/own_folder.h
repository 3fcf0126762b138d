#pragma once

#include <filesystem>

namespace qv {

// The launcher's own work places (the folders beside Game, the lock, the parts, the kept index) are
// never reached through a link: one in such a place would put what the launcher writes, or removes,
// somewhere else. The one rule for them: a link found in their place is removed, only the link, and
// what it points to is left untouched.

// Removes a link at `path`; anything else there stays. Never fails (the next step finds the link
// still there when it could not go, and an open or a create without following it then fails).
void remove_link_in_place(const std::filesystem::path& path);

// Makes `path` a folder of the launcher's own: a link in its place removed, then the folder made
// with any missing parents. Throws Failure "Cannot create {path}: {the system's message}".
void make_own_folder(const std::filesystem::path& path);

}  // namespace qv
