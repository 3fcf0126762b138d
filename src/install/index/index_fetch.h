#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/index/file_index.h"
#include "install/install_request.h"
#include "install/site/install_site.h"

namespace qv {

// The index the manifest names, read into its rows, with its text and its head ("" when none came),
// which the next update keeps of it.
struct FetchedIndex {
  std::vector<IndexEntry> entries;
  std::string text;
  std::string head;
  std::int64_t unkept_room = 0;  // the room the index takes where it could not be kept (a full disk)
};

// The index the manifest names, checked against its digest: taken from the download folder where a
// stopped run kept it (coming_index.h), else by the cheapest way that works (index_by_delta.h): made
// from the kept index of the build in Game and its delta, put together from its parts where the
// host publishes a head (the kept index gives the parts it holds), or fetched whole (its gzipped
// copy where the manifest names one), asked for again after a pause while the line fails
// (RetryPacing). Nothing when it is unusable: the manifest
// names no digest, the host refuses the index (lastingly, or for a moment past the give-up time), it
// is larger than MAX_INDEX_BYTES, does not match its digest or cannot be read; each told through
// `request.on_fallback` as the reason for the whole download. Throws RequestFailure when the line
// stays down (the whole archive would not come either), Cancelled when asked.
std::optional<FetchedIndex> fetch_index(const InstallSite& site, const BuildInstall& request,
                                        std::int64_t archive_size);

}  // namespace qv
