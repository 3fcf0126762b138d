#pragma once

#include <filesystem>

namespace qv {

// Whether an entry of this kind (neither a link nor missing) needs its owner's write access before
// a tree holding it can be removed: on POSIX only a folder, whose entries are removed through it; on
// Windows a file too, since a read-only file itself refuses to be deleted.
bool needs_write_grant(const std::filesystem::file_status& status);

}  // namespace qv
