#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Bytes in standard base64 (RFC 4648 alphabet, "=" padding), no line breaks.
std::string to_base64(std::span<const unsigned char> bytes);

// The bytes of strict base64: the standard alphabet, a length that is a multiple of four, padding
// only at the end and unused bits zero, so each byte string has exactly one accepted spelling.
// nullopt for anything else (white space included).
std::optional<std::vector<unsigned char>> from_base64(std::string_view text);

}  // namespace qv
