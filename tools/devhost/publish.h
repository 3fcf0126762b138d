#pragma once

#include <filesystem>

#include "core/json_text.h"
#include "options.h"

namespace qv::devhost {

// Zips `options.folder` (every file and folder under it, paths relative to it, with the permission
// bits kept; written by ZipWriter, so a large file is cut into chunks stored or deflated with a full
// flush at each chunk's end) into `options.patches_dir` as "quarnvale-{version}.zip", then writes
// manifest.json there describing it: filename, version, sha256, size_bytes, exe_relative, stub,
// product, index_filename and index_sha256. The archive's file index ("quarnvale-{version}.index.json")
// is written beside it. Every file is replaced atomically, the archive and its index first, so a
// player never sees a manifest that names a missing or half-written file. Returns the manifest.
// Throws Failure.
Json publish_build(const PublishOptions& options);

// Writes the file index of `options.archive` beside it (an archive made elsewhere: its stored large
// files are chunked, its deflated ones fetched whole) and adds index_filename and index_sha256 to
// the manifest (other keys kept in their order; the index's name shares the folder of the manifest's
// `filename`). Returns the manifest. Throws Failure for an archive that cannot be indexed or a
// manifest that cannot be read.
Json publish_index(const PublishIndexOptions& options);

}  // namespace qv::devhost
