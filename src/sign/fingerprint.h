#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sign/ed25519.h"

namespace qv {

// A key's fingerprint as people read it aloud or paste it into a chat: the first 100 bits of the
// SHA-256 of the raw public key in base32 (A to Z, 2 to 7), twenty characters in groups of four
// ("ABCD-EFGH-IJKL-MNOP-QRST").
std::string key_fingerprint(const PublicKey& key);

// A fingerprint as a player typed it, in the form key_fingerprint writes: letters of either case,
// groups split by "-", blanks or nothing. nullopt for anything that cannot be a fingerprint.
std::optional<std::string> normal_fingerprint(std::string_view typed);

// Why `typed` is no fingerprint, in the words the player reads wherever a fingerprint is given
// (after the name of the option or the field): nullopt when normal_fingerprint takes it.
std::optional<std::string> fingerprint_problem(std::string_view typed);

}  // namespace qv
