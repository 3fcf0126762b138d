#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "sign/signature_file.h"

namespace qv {

// The manifest's member that carries the whole chain of the host's rotation statements, oldest first
// (the newest MAX_KEY_ROTATIONS), as objects {"previous_key": base64, "signature": base64}: the
// signature file carries only the newest statement, which launchers that read one statement there
// can follow, while the chain here leads a player who missed several of the host's key changes.
// Launchers that do not know the member ignore it.
inline constexpr std::string_view KEY_ROTATIONS_MEMBER = "key_rotations";

// The members that say when the host signed the manifest and until when it holds, each a UTC time
// in utc_stamp's form. The host signs the manifest again before it expires while it serves.
inline constexpr std::string_view SIGNED_AT_MEMBER = "signed_at";
inline constexpr std::string_view EXPIRES_MEMBER = "expires";

// What the decision on a signed manifest reads of its members.
struct SignedMembers {
  std::int64_t publication = 0;
  // Nothing when the manifest does not say (a host that published before manifests expired).
  std::optional<std::chrono::sys_seconds> signed_at{};
  std::optional<std::chrono::sys_seconds> expires{};
  // From KEY_ROTATIONS_MEMBER; empty when it is absent or not of its form (it then leads nowhere).
  std::vector<KeyRotation> rotations{};
};

// The members of the manifest `bytes`, read only once their signature has been checked. Bytes that
// are no JSON object give an empty reading (the manifest's own reading refuses them later). A
// manifest that names no publication as a whole number from 0 up throws Failure (kind
// bad_signature): the host's publisher always writes one, and a number made up for it here would
// hold back every later build published under it, or let a replay of it pass. So does a
// `signed_at` or `expires` that is there but no UTC time, or an `expires` before `signed_at`.
SignedMembers signed_members(std::string_view bytes);

// `chain` in the form of KEY_ROTATIONS_MEMBER.
Json rotations_to_json(const std::vector<KeyRotation>& chain);

}  // namespace qv
