#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "sign/ed25519.h"

namespace qv {

// The signature file's name beside the manifest, and the most of it that is ever read.
inline constexpr std::string_view SIGNATURE_FILE_NAME = "manifest.json.sig";
inline constexpr std::size_t MAX_SIGNATURE_FILE_BYTES = 4096;

// What a host signs: a fixed prefix, so that no signature made for anything else can pass for the
// signature of a manifest, then the manifest's bytes exactly as served.
std::string manifest_message(std::string_view manifest_bytes);

// What the old key signs when the host moves to a new one: a prefix of its own, the old key, then
// the new one. Naming both binds the statement to this one step.
std::string rotation_message(const PublicKey& previous, const PublicKey& next);

// A statement by one of the host's earlier keys that the key after it follows it.
struct KeyRotation {
  PublicKey previous{};
  Signature signature{};  // by `previous`, over rotation_message(previous, the key after it)
};

// The most statements a signature file carries: enough for a player who missed several of the
// host's key changes, and a bound on the work a file can ask for.
inline constexpr std::size_t MAX_KEY_ROTATIONS = 8;

// The signature file: a small text of lines ending in LF (CR LF is read too), exactly
//   quarnvale-signature 1
//   key <base64 of the 32-byte Ed25519 public key>
//   signature <base64 of the 64-byte signature over manifest_message>
// followed by up to MAX_KEY_ROTATIONS rotation statements, oldest first, each two lines:
//   previous-key <base64 of 32 bytes>
//   rotation-signature <base64 of 64 bytes>
// A statement vouches for the key after it: the next statement's previous key, or `key` for the last.
struct SignatureFile {
  PublicKey key{};
  Signature signature{};
  std::vector<KeyRotation> rotations{};  // oldest first
};

// A signature file that the launcher refuses to read, before any cryptography.
class SignatureFileError : public Failure {
 public:
  using Failure::Failure;
};

// Reads a signature file strictly: the size first (past MAX_SIGNATURE_FILE_BYTES it is refused
// unread), then every line's shape. Throws SignatureFileError (kind bad_signature) with the
// player's sentence.
SignatureFile parse_signature_file(std::string_view text);

// The text of `file`, which parse_signature_file reads back.
std::string format_signature_file(const SignatureFile& file);

}  // namespace qv
