#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sign/key_pins.h"

namespace qv {

// What the player asked of the host's key for this run.
struct KeyTrust {
  // A fingerprint the player got from the host beforehand (normal_fingerprint's form): the host's
  // key must be this one, even at the first contact, and it replaces a different pin.
  std::string given_fingerprint{};
  // Take the host's key even when it differs from the pinned one (the player checked it).
  bool trust_new_key = false;
};

// One manifest as served, with its signature file.
struct ServedManifest {
  std::string host;                           // the server address, for pin_host
  std::string_view bytes;                     // the manifest exactly as served
  std::optional<std::string> signature_file;  // nullopt when the host serves none
};

// How a manifest passed.
struct ManifestTrust {
  bool is_signed = false;
  std::string fingerprint{};  // the key's, "" for an unsigned manifest
  // What the player should read once: a key pinned for the first time, or a pin replaced.
  std::string notice{};
};

// Decides whether `served` may be used, and updates `pins` for its host when it may:
// - unsigned: accepted as it is unless the host's key is pinned or a fingerprint was given;
// - signed: the signature file is read strictly, the signature checked over the exact bytes, then
//   the key: pinned at the first contact (or checked against the given fingerprint), the same as
//   the pinned one, or a new one that the player trusted explicitly or that the pinned key vouched
//   for in a rotation statement (never a key this host retired); then the publication number
//   (the manifest's "publication", 0 when it has none), which may not go down, nor stay with other
//   bytes.
// Throws Failure with the player's sentence and the kind of refusal (bad_signature, key_changed,
// unsigned_manifest, rollback); `pins` is unchanged then.
ManifestTrust decide_manifest_trust(const ServedManifest& served, const KeyTrust& trust, KeyPins& pins);

// decide_manifest_trust over the pins kept at `pins_path`, written back when they change. A damaged
// pins file is set aside and the manifest refused this once (kind damaged_pins), so the player
// learns of it before any key is pinned afresh. Throws Failure.
ManifestTrust check_manifest_trust(const std::filesystem::path& pins_path, const ServedManifest& served,
                                   const KeyTrust& trust);

}  // namespace qv
