#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/errors.h"
#include "sign/key_pins.h"

namespace qv {

// What the player asked of the host's key for this run.
struct KeyTrust {
  // A fingerprint the player got from the host beforehand (normal_fingerprint's form): the host's
  // key must be this one, even at the first contact, and it replaces a different pin. The window
  // keeps here what is typed in its field, which the flows refuse before anything when it is no
  // fingerprint (refuse_unusable_host_key).
  std::string given_fingerprint{};
  // Take the host's key even when it differs from the pinned one (the player checked it).
  bool trust_new_key = false;
};

// One manifest as served, with its signature file.
struct ServedManifest {
  std::string host;                                                              // the server address, for pin_host
  std::string_view bytes;                                                        // the manifest exactly as served
  std::optional<std::string> signature_file;                                     // nullopt when the host serves none
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();  // the player's clock
};

// How far ahead of the player's clock a manifest may say it was signed: a day covers a host's or a
// player's clock that is set wrong by hours (a time zone taken for UTC) without letting a manifest
// dated ahead stretch how long a replay of it holds.
inline constexpr std::chrono::hours MAX_SIGNED_AHEAD{24};

// How a manifest passed.
struct ManifestTrust {
  bool is_signed = false;
  std::string fingerprint{};  // the key's, "" for an unsigned manifest
  // What the player should read once: a key pinned for the first time, or a pin replaced.
  std::string notice{};
};

// A key other than the pinned one, with no statement by the pinned key for it: only the player may
// take it, after comparing the fingerprints with the host's.
class KeyChangedFailure : public Failure {
 public:
  KeyChangedFailure(std::string message, std::string pinned, std::string served)
      : Failure(std::move(message), FailureKind::key_changed),
        pinned_fingerprint(std::move(pinned)),
        served_fingerprint(std::move(served)) {}
  std::string pinned_fingerprint;
  std::string served_fingerprint;
};

// Decides whether `served` may be used, and updates `pins` for its host when it may:
// - unsigned: accepted as it is unless the host's key is pinned or a fingerprint was given;
// - signed: the signature file is read strictly, the signature checked over the exact bytes, then
//   the key: pinned at the first contact (or checked against the given fingerprint), the same as
//   the pinned one, or a new one that the player trusted explicitly or that the pinned key vouched
//   for through a chain of rotation statements, each checked (never through a key this host
//   retired, nor back to one by the player's hand); then the publication number (the manifest's
//   "publication"; a signed manifest without one is refused as damaged), which may not go down, nor
//   stay with other bytes; and its freshness: a manifest past its `expires`, or signed more than
//   MAX_SIGNED_AHEAD after `now`, is refused (stale_manifest).
// Throws Failure with the player's sentence and the kind of refusal (bad_signature, key_changed,
// unsigned_manifest, rollback, stale_manifest; a changed key without a statement as KeyChangedFailure); `pins` is
// unchanged then.
ManifestTrust decide_manifest_trust(const ServedManifest& served, const KeyTrust& trust, KeyPins& pins);

// decide_manifest_trust over the pins kept at `pins_path`, written back when they change. A damaged
// pins file is set aside and the manifest refused this once (kind damaged_pins), so the player
// learns of it before any key is pinned afresh. Throws Failure.
ManifestTrust check_manifest_trust(const std::filesystem::path& pins_path, const ServedManifest& served,
                                   const KeyTrust& trust);

// How a host's builds stand with the player's trust, for a label: what an install would decide now.
struct BuildSigning {
  enum class State {
    unknown,        // the manifest or its signature file could not be had
    unsigned_host,  // the host does not sign, and nothing pinned or given expects it to
    signed_host,    // signed, and the key passes (pinned, first seen, vouched for or given)
    refused,        // an install would refuse the manifest
  };
  State state = State::unknown;
  std::string fingerprint{};  // the host's key when signed
  FailureKind refusal_kind = FailureKind::other;
  std::string refusal{};  // the sentence an install would fail with
};

// decide_manifest_trust over the pins kept at `pins_path`, touching no file: a damaged pins file
// counts as holding none. Never throws a refusal; it comes back as BuildSigning::State::refused.
BuildSigning preview_manifest_trust(const std::filesystem::path& pins_path, const ServedManifest& served,
                                    const KeyTrust& trust);

}  // namespace qv
