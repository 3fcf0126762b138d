#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "install/site/install_site.h"

namespace qv {

// The index of the build being installed and the head that cuts it ("" when the host publishes
// none), as the download folder keeps them while the install lasts: a run stopped before its swap
// (Ctrl+C, a kill) leaves them for the next run, which fetches neither again. They go with the
// download folder once the build is in place.
struct ComingIndex {
  std::string text;
  std::string head;
};

// Keeps `text` and `head` for the build being installed, replacing what was kept before, and says
// whether they were kept. Never fails: what cannot be kept is fetched again.
bool keep_coming_index(const InstallSite& site, std::string_view text, std::string_view head);

// The kept index when its digest is the manifest's index digest, with the kept head when its digest
// is the manifest's head digest ("" otherwise); nothing when no index of this build is kept.
// Kept bytes are trusted only once their digest is checked again.
std::optional<ComingIndex> kept_coming_index(const InstallSite& site, const Json& manifest);

// The parts file of `text` cut by `head`, for the next update; "" when the head cannot cut it.
std::string index_parts_for(std::string_view head, std::string_view text);

}  // namespace qv
