#include "sign/fingerprint.h"

#include <openssl/sha.h>

#include <array>

namespace qv {
namespace {

constexpr std::string_view BASE32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::size_t FINGERPRINT_CHARACTERS = 20;
constexpr std::size_t GROUP = 4;

std::string grouped(std::string_view characters) {
  std::string text;
  for (std::size_t at = 0; at < characters.size(); ++at) {
    if (at > 0 && at % GROUP == 0) text += '-';
    text += characters[at];
  }
  return text;
}

}  // namespace

std::string key_fingerprint(const PublicKey& key) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(key.data(), key.size(), digest.data());
  std::string characters;
  // Five bits a character, taken from the digest's bits in order.
  for (std::size_t bit = 0; characters.size() < FINGERPRINT_CHARACTERS; bit += 5) {
    unsigned value = 0;
    for (std::size_t i = 0; i < 5; ++i) {
      const std::size_t at = bit + i;
      value = (value << 1) | ((digest[at / 8] >> (7 - at % 8)) & 1u);
    }
    characters += BASE32[value];
  }
  return grouped(characters);
}

std::optional<std::string> normal_fingerprint(std::string_view typed) {
  std::string characters;
  for (const char c : typed) {
    if (c == '-' || c == ' ' || c == '\t') continue;
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (BASE32.find(upper) == std::string_view::npos) return std::nullopt;
    characters += upper;
  }
  if (characters.size() != FINGERPRINT_CHARACTERS) return std::nullopt;
  return grouped(characters);
}

std::optional<std::string> fingerprint_problem(std::string_view typed) {
  if (normal_fingerprint(typed)) return std::nullopt;
  return "'" + std::string(typed) + "' is no key fingerprint; it looks like ABCD-EFGH-IJKL-MNOP-QRST.";
}

}  // namespace qv
