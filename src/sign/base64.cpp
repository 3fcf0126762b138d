#include "sign/base64.h"

#include <array>

namespace qv {
namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  const auto at = ALPHABET.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string to_base64(std::span<const unsigned char> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    const unsigned value = (unsigned{bytes[at]} << 16) | (left > 1 ? unsigned{bytes[at + 1]} << 8 : 0u) |
                           (left > 2 ? unsigned{bytes[at + 2]} : 0u);
    text += ALPHABET[(value >> 18) & 63];
    text += ALPHABET[(value >> 12) & 63];
    text += left > 1 ? ALPHABET[(value >> 6) & 63] : '=';
    text += left > 2 ? ALPHABET[value & 63] : '=';
  }
  return text;
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    std::array<int, 4> values{};
    int padding = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text[at + i];
      if (c == '=') {
        // Padding only in the last group's last two places, and nothing but padding after it.
        if (!last || i < 2) return std::nullopt;
        ++padding;
        values[i] = 0;
        continue;
      }
      if (padding > 0) return std::nullopt;
      values[i] = sextet(c);
      if (values[i] < 0) return std::nullopt;
    }
    const unsigned value =
        (unsigned(values[0]) << 18) | (unsigned(values[1]) << 12) | (unsigned(values[2]) << 6) | unsigned(values[3]);
    // The bits that padding leaves unused must be zero: one spelling per byte string.
    if ((padding == 1 && (value & 0xFF) != 0) || (padding == 2 && (value & 0xFFFF) != 0)) return std::nullopt;
    bytes.push_back(static_cast<unsigned char>(value >> 16));
    if (padding < 2) bytes.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    if (padding < 1) bytes.push_back(static_cast<unsigned char>(value & 0xFF));
  }
  return bytes;
}

}  // namespace qv
