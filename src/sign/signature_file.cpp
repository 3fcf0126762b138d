#include "sign/signature_file.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "sign/base64.h"

namespace qv {
namespace {

constexpr std::string_view FIRST_LINE = "quarnvale-signature 1";

SignatureFileError malformed() {
  return SignatureFileError(
      "The host's signature file (manifest.json.sig) is damaged, so nothing was installed. Try again later; if it "
      "keeps happening, tell the host to publish the build again.",
      FailureKind::bad_signature);
}

// The lines of `text`, each of which must end with LF (a CR before it is dropped).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) throw malformed();
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The bytes after "`name` " on `line`, exactly N of them.
template <std::size_t N>
std::array<unsigned char, N> field(std::string_view line, std::string_view name) {
  if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ' ') throw malformed();
  const auto bytes = from_base64(line.substr(name.size() + 1));
  if (!bytes || bytes->size() != N) throw malformed();
  std::array<unsigned char, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

void append(std::string& text, const char* name, std::span<const unsigned char> bytes) {
  text += name;
  text += ' ';
  text += to_base64(bytes);
  text += '\n';
}

}  // namespace

std::string manifest_message(std::string_view manifest_bytes) {
  return "quarnvale-manifest-v1\n" + std::string(manifest_bytes);
}

std::string rotation_message(const PublicKey& previous, const PublicKey& next) {
  std::string message = "quarnvale-key-rotation-v1\n";
  message.append(reinterpret_cast<const char*>(previous.data()), previous.size());
  message.append(reinterpret_cast<const char*>(next.data()), next.size());
  return message;
}

SignatureFile parse_signature_file(std::string_view text) {
  if (text.size() > MAX_SIGNATURE_FILE_BYTES) {
    throw SignatureFileError(
        "The host's signature file (manifest.json.sig) is far larger than a signature, so nothing was installed. "
        "Someone between you and the host may be tampering with the download; tell the host.",
        FailureKind::bad_signature);
  }
  const std::vector<std::string_view> lines = lines_of(text);
  if (lines.size() < 3 || lines.size() % 2 == 0 || (lines.size() - 3) / 2 > MAX_KEY_ROTATIONS ||
      lines[0] != FIRST_LINE) {
    throw malformed();
  }
  SignatureFile file;
  file.key = field<32>(lines[1], "key");
  file.signature = field<64>(lines[2], "signature");
  for (std::size_t line = 3; line < lines.size(); line += 2) {
    file.rotations.push_back({.previous = field<32>(lines[line], "previous-key"),
                              .signature = field<64>(lines[line + 1], "rotation-signature")});
  }
  return file;
}

std::string format_signature_file(const SignatureFile& file) {
  std::string text(FIRST_LINE);
  text += '\n';
  append(text, "key", file.key);
  append(text, "signature", file.signature);
  for (const KeyRotation& rotation : file.rotations) {
    append(text, "previous-key", rotation.previous);
    append(text, "rotation-signature", rotation.signature);
  }
  return text;
}

}  // namespace qv
