#pragma once

#include <filesystem>

#include "core/cancel.h"

namespace qv {

// Extracts the ZIP archive `zip_path` (stored, deflate, bzip2, LZMA; ZIP64) into `dest_dir`, created
// when missing. Every entry is tested before anything is written; the first that could land outside
// `dest_dir` fails the whole extraction with "Unsafe path in zip: {entry}" (a name that begins with
// "/" or has a ".." component) or "Unsafe extract path: {entry}" (a path that resolves outside, a
// drive letter on Windows, a symbolic link whose target leaves the folder or a path through such a
// link, a hard link or special file). {entry} is the name as the archive lists it.
//
// Entries land at their relative path ("\" counts as a separator), folders are created on the way,
// existing files are replaced and permission bits kept where stored. A file that is not a ZIP
// archive, an encrypted entry, an unsupported method or a bad CRC fails with libarchive's message;
// entries extracted before then stay. Throws Cancelled when `cancel` is found set between entries.
void safe_extract_zip(const std::filesystem::path& zip_path, const std::filesystem::path& dest_dir,
                      const CancelFlag* cancel = nullptr);

}  // namespace qv
