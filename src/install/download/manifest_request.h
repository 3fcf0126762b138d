#pragma once

#include <string_view>

#include "core/cancel.h"
#include "core/json_text.h"

namespace qv {

// Fetches the host's manifest from `patches_url` (trailing "/" removed) + "/manifest.json" and returns
// it once it passes is_published. Throws Failure with the player's words: an empty address, the
// worded request failure followed by the port hint, or the not-published message; Cancelled when
// `cancel` is set.
Json request_manifest(std::string_view patches_url, const CancelFlag* cancel = nullptr);

}  // namespace qv
