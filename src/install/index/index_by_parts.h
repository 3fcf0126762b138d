#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/index/file_index.h"

#include "install/install_request.h"
#include "install/site/install_site.h"

namespace qv {

// Where the launcher keeps the index's parts and head of the build it last put in Game, beside Game
// ("qvl-index-{name}"): the parts the next update takes instead of fetching them.
std::filesystem::path kept_index_folder(const InstallSite& site);

// The index text of a build and the head that cuts it ("" when none was fetched or it failed).
struct IndexByParts {
  std::optional<std::string> text{};  // checked against the manifest's index digest
  std::string head{};                 // checked against the manifest's head digest
};

// The build's index put together from the parts its head lists: each part the kept parts hold
// (checked again against the head) is taken from there, the rest fetched by Range requests on the
// parts file, a request for each run of neighbouring parts, each part checked against the head,
// its locations moved by its base, and the whole text checked against the manifest's index digest. Gives no text when
// the manifest names no head, a request is refused or fails, the head or a part is not what the manifest and the head
// say, or more than half of the parts are still to fetch (the whole index, gzipped, is then cheaper); the caller then
// fetches the whole index. Why, when the manifest names a head and the whole index is not the cheaper, is told
// through `request.on_fallback` (report_fallback). Every request is made once and bounded in time. Throws only
// Cancelled.
IndexByParts index_by_parts(const InstallSite& site, const BuildInstall& request);

// The head the manifest names, checked against its digest; "" when there is none or it fails.
// Throws only Cancelled.
std::string fetch_index_head(const BuildInstall& request);

// The index text of the build whose parts are kept (each part's locations moved by its base), when
// every kept part matches the kept head's digest; nothing when none is kept or it does not check.
// Its digest says which index it is: an index delta applies to it (index_by_delta.h).
std::optional<std::string> kept_index_text(const InstallSite& site);

// Keeps the index `text` of the build just put in Game, whose rows are `entries`, for the next
// update, replacing the one before: cut into parts by `head` (the host's) where it cuts it, else as
// the publisher cuts an index, so that a host without heads, or an index that came by its delta,
// is kept too. A link in the folder's place is removed, never followed. Never fails: a copy that
// cannot be kept costs only bytes later.
void keep_installed_index(const InstallSite& site, std::string_view text, std::string_view head,
                          const std::vector<IndexEntry>& entries);

// Fetches the head (when the manifest names one) and the whole index (its gzipped copy where the
// manifest names one) of the build of `request`, just put in Game whole, and keeps the index for
// the next update (keep_installed_index); one request each, bounded in time, and none for what the
// download folder kept of this build (kept_coming_index). Never fails (Cancelled aside): without a
// kept index the next update fetches the whole index.
void keep_index_of_installed_build(const InstallSite& site, const BuildInstall& request);

}  // namespace qv
