#include "signing.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/text.h"
#include "sign/base64.h"
#include "sign/fingerprint.h"
#include "sign/signature_file.h"

namespace qv::devhost {
namespace {

namespace fs = std::filesystem;

// The rotation statements kept between publications, oldest first: for each, a line with the
// previous key and a line with its signature. Only the statements that lead, each checked, to
// `current` are kept: a key file replaced by hand leaves a chain that vouches for nothing.
std::vector<KeyRotation> read_rotations(const fs::path& path, const PublicKey& current) {
  if (!fs::exists(path)) return {};
  const std::string text = read_file_bytes(path, 64 * 1024);
  std::vector<std::string_view> lines;
  // Ends once only whitespace is left, so the final newline adds no empty line. A blank line
  // between others is kept and fails the pair check below.
  for (std::string_view rest = text; !trim(rest).empty();) {
    const auto end = rest.find('\n');
    lines.push_back(trim(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::vector<KeyRotation> statements;
  for (std::size_t line = 0; line < lines.size(); line += 2) {
    const auto previous = from_base64(lines[line]);
    const auto signature = line + 1 < lines.size() ? from_base64(lines[line + 1]) : std::nullopt;
    // Checked before the copies below, which write as many bytes as were decoded into fixed-size
    // arrays. An odd line count fails too: with 3 lines, the second pass finds a key but no
    // signature.
    if (!previous || previous->size() != 32 || !signature || signature->size() != 64) {
      throw Failure(path.string() + " holds no rotation statements");
    }
    KeyRotation rotation;
    std::copy(previous->begin(), previous->end(), rotation.previous.begin());
    std::copy(signature->begin(), signature->end(), rotation.signature.begin());
    statements.push_back(rotation);
  }
  // From the newest back, as long as each statement vouches for the key after it.
  std::size_t first = statements.size();
  PublicKey next = current;
  // With statements A to B and B to C and current key C, the walk accepts B, then A, and keeps
  // both. If the current key is some other one, the newest statement fails at once and the result
  // is empty.
  while (first > 0 &&
         ed25519_verify(statements[first - 1].previous, rotation_message(statements[first - 1].previous, next),
                        statements[first - 1].signature)) {
    --first;
    next = statements[first].previous;
  }
  return {statements.begin() + static_cast<std::ptrdiff_t>(first), statements.end()};
}

std::string format_rotations(const std::vector<KeyRotation>& statements) {
  std::string text;
  for (const KeyRotation& rotation : statements) {
    text += to_base64(rotation.previous) + "\n" + to_base64(rotation.signature) + "\n";
  }
  return text;
}

}  // namespace

HostKeyFiles host_key_files(const fs::path& data_dir) {
  return {data_dir / "signing-key", data_dir / "publications", data_dir / "key-rotation"};
}

// An existing key is loaded and never replaced; `made`, which may be null, turns true only after a
// new key has been saved.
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

// Unlike load_or_make_key, asking for the fingerprint creates no key: without one the result is
// empty.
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
    // The whole trimmed text must be one number: "12" gives 13 as the next count, while "12x",
    // "-1" or an empty file throws rather than restarting the count.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), last);
    if (error != std::errc() || end != text.data() + text.size() || last < 0) {
      throw Failure(path.string() + " holds no publication count");
    }
  }
  fs::create_directories(data_dir);
  // Stored before the number is handed out, so a publication that fails later leaves a gap instead
  // of a number used twice.
  write_file_atomically(path, std::to_string(last + 1) + "\n");
  return last + 1;
}

std::vector<KeyRotation> rotation_chain(const fs::path& data_dir) {
  const HostKeyFiles files = host_key_files(data_dir);
  if (!fs::exists(files.key)) return {};
  return read_rotations(files.rotation, SigningKey::load(files.key).public_key());
}

std::pair<std::string, std::string> signature_file_for(const fs::path& data_dir, std::string_view manifest_bytes) {
  const SigningKey key = load_or_make_key(data_dir);
  const PublicKey public_key = key.public_key();
  // Only the newest statement: launchers that read one statement refuse a file with more, and the
  // manifest carries the whole chain for those that missed several changes.
  std::vector<KeyRotation> chain = read_rotations(host_key_files(data_dir).rotation, public_key);
  if (chain.size() > 1) chain.erase(chain.begin(), chain.end() - 1);
  SignatureFile file{
      .key = public_key, .signature = key.sign(manifest_message(manifest_bytes)), .rotations = std::move(chain)};
  return {format_signature_file(file), key_fingerprint(public_key)};
}

std::pair<std::string, std::string> rotate_key(const fs::path& data_dir) {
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
  // The statement joins the chain that vouches for the old key, so that a player who missed a change
  // of key or more still follows; only the newest MAX_KEY_ROTATIONS go into a signature file.
  std::vector<KeyRotation> chain = read_rotations(files.rotation, old_public);
  chain.push_back({.previous = old_public, .signature = statement});
  if (chain.size() > MAX_KEY_ROTATIONS)
    chain.erase(chain.begin(), chain.end() - static_cast<std::ptrdiff_t>(MAX_KEY_ROTATIONS));
  write_file_atomically(files.rotation, format_rotations(chain));
  new_key.save(files.key);
  return {key_fingerprint(old_public), key_fingerprint(new_public)};
}

}  // namespace qv::devhost
