#pragma once

#include <optional>
#include <string>

#include "install/install_request.h"
#include "install/site/install_site.h"

namespace qv {

// The build's index made from the index kept of the build in Game (kept_index_text) and the delta
// the manifest names for that index's digest: the delta fetched once, bounded in time and by its
// stated size, checked against its stated digest, applied, and the index it makes checked against
// the manifest's index digest. The kept index itself when it is already the build's (a host that
// published the installed build again). Nothing when no index is kept, the manifest names no delta
// for it, or the whole index, gzipped, costs fewer bytes (cheaper_than_delta); nothing, with why
// told through `request.on_fallback`, when the delta the manifest names cannot be used, does not
// come, is not the manifest's, does not apply or does not make the manifest's index. Throws only
// Cancelled.
std::optional<std::string> index_by_delta(const InstallSite& site, const BuildInstall& request);

// The rule between the ways to the new index, in bytes: a delta of `delta_bytes` is taken unless
// the whole index, gzipped, is smaller (when its size is known); the parts are taken, once their
// head is at hand, when the bytes they lack are no more than the gzipped whole index, or, with its
// size unknown, than half of the parts' bytes (a text like an index packs to about a third).
bool cheaper_than_delta(std::int64_t delta_bytes, std::optional<std::int64_t> gzipped_whole);
bool parts_are_cheaper(std::int64_t missing_bytes, std::int64_t parts_bytes, std::optional<std::int64_t> gzipped_whole);

}  // namespace qv
