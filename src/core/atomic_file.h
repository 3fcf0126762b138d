#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace qv {

enum class FileAccess { everyone, owner_only };

// Replaces the file at `path` with `bytes` so that a reader sees either the old or the new content
// whole: the bytes go to a temporary file in the same folder, are flushed to disk, and the
// temporary file is renamed over `path`. With `owner_only` the file is created readable and
// writable by its owner only (0600), where the platform allows. Throws Failure with the system's
// message; the original file is untouched then and the temporary file is removed. Stale temporaries
// of `path` are removed first (see remove_stale_temporaries).
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           FileAccess access = FileAccess::everyone);

// Removes what writes of `path` left behind when the process ended mid-write: the files beside it
// named "{file name}.tmp-{digits}" and last written more than two minutes ago (a younger one may be
// another launcher's save in progress). Nothing else is touched; failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& path);

// The most a small file of the launcher's own (settings, records) may hold when it is read.
inline constexpr std::uintmax_t MAX_READ_FILE_BYTES = std::uintmax_t{16} << 20;

// Reads the whole file as bytes. Only a regular file is read (a link is followed to one), so a
// folder, a device or a pipe put in a file's place never blocks or floods the reader. Throws Failure
// with the system's message, or saying that the path is no regular file or holds more than
// `max_bytes`.
std::string read_file_bytes(const std::filesystem::path& path, std::uintmax_t max_bytes = MAX_READ_FILE_BYTES);

}  // namespace qv
