#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/json_text.h"

namespace qv {

// The name of the file beside manifest.json that holds its signature, and the most of it read.
inline constexpr std::string_view MANIFEST_SIGNATURE_NAME = "manifest.json.sig";
inline constexpr std::size_t MAX_MANIFEST_SIGNATURE_BYTES = 4096;

// Judges the manifest's exact bytes and its signature file (nullopt when the host serves none; a
// file past MAX_MANIFEST_SIGNATURE_BYTES comes cut one byte past it) before anything reads them as
// JSON. Throws Failure with the player's words to refuse them.
using ManifestCheck = std::function<void(std::string_view manifest_bytes, const std::optional<std::string>& signature)>;

// Fetches the host's manifest from `patches_url` (trailing "/" removed) + "/manifest.json" and returns
// it once it passes is_published. Throws Failure with the player's words: an empty address, the
// worded request failure followed by the port hint, or the not-published message; Cancelled when
// `cancel` is set. With a `check`, the signature file beside the manifest is fetched too (any
// status but a success means there is none) and both go through `check` first; what it throws
// reaches the caller as it stands.
Json request_manifest(std::string_view patches_url, const CancelFlag* cancel = nullptr,
                      const ManifestCheck& check = {});

}  // namespace qv
