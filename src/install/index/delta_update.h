#pragma once

#include "install/install_request.h"
#include "install/site/install_site.h"

namespace qv {

// Brings Game to the build of `request` by fetching only the entries of the build's file index that
// the install lacks, and returns true once the new build is in Game's place (with
// `request.fetch_only`, once every part is fetched, Game untouched). The caller holds the site's lock.
//
// A file of the new build is taken from the current install when a file there holds its content (at
// its own path or another, trusted by size and time from the install record, else hashed; after a
// check, as the check found it; without a readable record, the files at the index's paths are
// hashed), never through a link, or from
// an earlier attempt's fetched parts; the rest is fetched by Range requests, each entry checked
// against its digest. The new build is staged beside Game, reused files hard-linked (copied where a
// link cannot be made or the executable bit differs), and swapped in as a full install is.
//
// The index is asked for again after a pause while the line fails (RetryPacing), and every request
// of the update is bounded in time (bound_in_time) and stops when `request.cancel` is set.
//
// Returns false, with Game untouched, when the update cannot or should not go entry by entry: the
// manifest names no index, the server refuses the index (lastingly, or for a moment past the give-up
// time), it does not match its digest or is unusable, the manifest states
// no size, an entry is compressed in a way the update cannot unpack, more than half
// of the archive is still to fetch, or the server or the index proves unfit while fetching (the
// parts already fetched stay). Each of these but the first tells why through `request.on_fallback`
// (report_fallback), as does a file fetched whole again after a chunk failed. Throws RequestFailure when the line stays down (for the index or a
// part; the parts already fetched stay for the next try), Failure with the system's words for the
// disk (of the kind disk_space when it fills up), Cancelled when asked.
bool update_from_index(const InstallSite& site, const BuildInstall& request);

// The folder of the parts an update fetches, inside the download folder.
std::filesystem::path parts_folder(const InstallSite& site);

// Removes the fetched parts whose content the build in Game really holds (an update cut off between
// its swap and the removal of its download leaves them), and their folder once empty; a folder that
// is a link is left alone. Never fails.
void discard_installed_parts(const InstallSite& site);

}  // namespace qv
