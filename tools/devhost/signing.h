#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sign/ed25519.h"
#include "sign/signature_file.h"

namespace qv::devhost {

// The host's signing material in its data folder: the key (readable by its owner only), the count
// of publications, and the chain of statements by the earlier keys that vouches for the current one.
struct HostKeyFiles {
  std::filesystem::path key;
  std::filesystem::path publications;
  std::filesystem::path rotation;
};
HostKeyFiles host_key_files(const std::filesystem::path& data_dir);

// The host's key, made on first use (`made` tells whether it was). Throws Failure.
SigningKey load_or_make_key(const std::filesystem::path& data_dir, bool* made = nullptr);

// The current key's fingerprint, nullopt when the host has no key yet. Throws Failure for a key
// file that cannot be read.
std::optional<std::string> host_fingerprint(const std::filesystem::path& data_dir);

// The next publication number: one more than the last one counted in the data folder (from 1),
// counted there at once. Throws Failure.
std::int64_t next_publication(const std::filesystem::path& data_dir);

// The chain of rotation statements that vouches for the host's current key, oldest first (the
// newest MAX_KEY_ROTATIONS); empty while the host has no key or never moved to a new one. The
// manifest carries it whole (KEY_ROTATIONS_MEMBER). Throws Failure.
std::vector<KeyRotation> rotation_chain(const std::filesystem::path& data_dir);

// The signature file's text for `manifest_bytes`, signed with the host's key (made on first use),
// with the newest rotation statement alone, which every launcher reads; and the key's
// fingerprint. Throws Failure.
std::pair<std::string, std::string> signature_file_for(const std::filesystem::path& data_dir,
                                                       std::string_view manifest_bytes);

// Makes a new key, has the current one sign a statement that names it, added to the chain of
// statements (the newest MAX_KEY_ROTATIONS kept), and keeps both keys (the old one as
// "signing-key.retired-N"). Returns the old and new fingerprints; the caller publishes the
// manifest again under the new key. Throws Failure.
std::pair<std::string, std::string> rotate_key(const std::filesystem::path& data_dir);

}  // namespace qv::devhost
