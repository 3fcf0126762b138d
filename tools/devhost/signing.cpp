#include "signing.h"

#include <algorithm>
#include <charconv>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/text.h"
#include "sign/base64.h"
#include "sign/fingerprint.h"
#include "sign/signature_file.h"

namespace qv::devhost {
namespace {

namespace fs = std::filesystem;

// The rotation statement kept between publications: the previous key, then its signature.
std::optional<KeyRotation> read_rotation(const fs::path& path, const PublicKey& current) {
  if (!fs::exists(path)) return std::nullopt;
  const std::string text = read_file_bytes(path, 4096);
  const auto split = text.find('\n');
  const auto previous = from_base64(trim(std::string_view(text).substr(0, split)));
  const auto signature =
      split == std::string::npos ? std::nullopt : from_base64(trim(std::string_view(text).substr(split + 1)));
  if (!previous || previous->size() != 32 || !signature || signature->size() != 64) {
    throw Failure(path.string() + " holds no rotation statement");
  }
  KeyRotation rotation;
  std::copy(previous->begin(), previous->end(), rotation.previous.begin());
  std::copy(signature->begin(), signature->end(), rotation.signature.begin());
  // A statement for another key (the key file replaced by hand) vouches for nothing.
  if (!ed25519_verify(rotation.previous, rotation_message(rotation.previous, current), rotation.signature)) {
    return std::nullopt;
  }
  return rotation;
}

}  // namespace

HostKeyFiles host_key_files(const fs::path& data_dir) {
  return {data_dir / "signing-key", data_dir / "publications", data_dir / "key-rotation"};
}

SigningKey load_or_make_key(const fs::path& data_dir, bool* made) {
  const HostKeyFiles files = host_key_files(data_dir);
  if (made) *made = false;
  if (fs::exists(files.key)) return SigningKey::load(files.key);
  fs::create_directories(data_dir);
  SigningKey key = SigningKey::generate();
  key.save(files.key);
  if (made) *made = true;
  return key;
}

std::optional<std::string> host_fingerprint(const fs::path& data_dir) {
  const HostKeyFiles files = host_key_files(data_dir);
  if (!fs::exists(files.key)) return std::nullopt;
  return key_fingerprint(SigningKey::load(files.key).public_key());
}

std::int64_t next_publication(const fs::path& data_dir) {
  const fs::path path = host_key_files(data_dir).publications;
  std::int64_t last = 0;
  if (fs::exists(path)) {
    const std::string text(trim(read_file_bytes(path, 64)));
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), last);
    if (error != std::errc() || end != text.data() + text.size() || last < 0) {
      throw Failure(path.string() + " holds no publication count");
    }
  }
  fs::create_directories(data_dir);
  write_file_atomically(path, std::to_string(last + 1) + "\n");
  return last + 1;
}

std::string sign_manifest(const fs::path& data_dir, const fs::path& manifest_path, std::string_view manifest_bytes) {
  const SigningKey key = load_or_make_key(data_dir);
  const PublicKey public_key = key.public_key();
  SignatureFile file{.key = public_key,
                     .signature = key.sign(manifest_message(manifest_bytes)),
                     .rotation = read_rotation(host_key_files(data_dir).rotation, public_key)};
  write_file_atomically(manifest_path.parent_path() / SIGNATURE_FILE_NAME, format_signature_file(file));
  return key_fingerprint(public_key);
}

std::pair<std::string, std::string> rotate_key(const fs::path& data_dir, const fs::path& manifest_path) {
  const HostKeyFiles files = host_key_files(data_dir);
  if (!fs::exists(files.key)) throw Failure("there is no key to replace in " + data_dir.string() + " yet");
  const SigningKey old_key = SigningKey::load(files.key);
  const SigningKey new_key = SigningKey::generate();
  const PublicKey old_public = old_key.public_key();
  const PublicKey new_public = new_key.public_key();
  const Signature statement = old_key.sign(rotation_message(old_public, new_public));

  fs::path retired;
  for (int n = 1; fs::exists(retired = fs::path(files.key) += ".retired-" + std::to_string(n)); ++n) {
  }
  old_key.save(retired);
  write_file_atomically(files.rotation, to_base64(old_public) + "\n" + to_base64(statement) + "\n");
  new_key.save(files.key);
  if (fs::exists(manifest_path)) sign_manifest(data_dir, manifest_path, read_file_bytes(manifest_path));
  return {key_fingerprint(old_public), key_fingerprint(new_public)};
}

}  // namespace qv::devhost
