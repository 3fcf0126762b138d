#pragma once

#include <filesystem>

#include "core/json_text.h"
#include "options.h"

namespace qv::devhost {

// Zips `options.folder` (every file and folder under it, paths relative to it, deflate, with the
// permission bits kept) into `options.patches_dir` as "quarnvale-{version}.zip", then writes
// manifest.json there describing it: filename, version, sha256, size_bytes, exe_relative, stub,
// product. Both files are replaced atomically, the archive first, so a player never sees a
// manifest that names a missing or half-written archive. Returns the manifest. Throws Failure.
Json publish_build(const PublishOptions& options);

}  // namespace qv::devhost
