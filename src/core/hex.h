#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Bytes as lower-case hexadecimal digits, two per byte.
std::string to_hex(std::span<const unsigned char> bytes);

// The bytes that lower-case hexadecimal digits stand for; nullopt for an odd count or any other
// character.
std::optional<std::vector<unsigned char>> from_hex(std::string_view text);

}  // namespace qv
