#include "core/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace qv {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes one UTF-8 sequence at the start of `bytes`; nullopt when it is malformed.
std::optional<Decoded> decode_one(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length;
  char32_t cp;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

bool is_unicode_space(char32_t cp) {
  static constexpr std::array<char32_t, 10> OTHERS = {0x85,   0xA0,   0x1680, 0x2028, 0x2029,
                                                      0x202F, 0x205F, 0x3000, 0x1C,   0x1D};
  if (cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x1E || cp == 0x1F) return true;
  if (cp >= 0x2000 && cp <= 0x200A) return true;
  return std::find(OTHERS.begin(), OTHERS.end(), cp) != OTHERS.end();
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto decoded = decode_one(bytes);
    if (!decoded) return false;
    bytes.remove_prefix(decoded->length);
  }
  return true;
}

std::string utf8_with_replacements(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    if (const auto decoded = decode_one(bytes)) {
      out.append(bytes.substr(0, decoded->length));
      bytes.remove_prefix(decoded->length);
    } else {
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(1);
    }
  }
  return out;
}

std::string displayable_text(std::string_view text, LineBreaks line_breaks, std::size_t max_code_points,
                             std::size_t max_lines) {
  constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(std::min(text.size(), max_code_points * 4));
  std::size_t shown = 0;
  std::size_t lines = 1;
  bool folded_break = false;  // a line break folded away, its blank still to come before the next word
  while (!text.empty()) {
    if (shown == max_code_points) {
      out.append("…");
      break;
    }
    ++shown;
    // A byte that decodes to nothing shows as U+FFFD, which it then stands for.
    const auto decoded = decode_one(text);
    const char32_t c = decoded ? decoded->code_point : U'\uFFFD';
    const std::string_view character = decoded ? text.substr(0, decoded->length) : REPLACEMENT;
    text.remove_prefix(decoded ? decoded->length : 1);
    if (c == U'\r' || c == U'\n') {
      // CR LF is one line break; a lone CR (old Mac line ends) is one as well.
      if (c == U'\r' && text.starts_with('\n')) text.remove_prefix(1);
      if (line_breaks == LineBreaks::replace) {
        out.append(REPLACEMENT);
      } else if (line_breaks == LineBreaks::fold) {
        folded_break = true;
        --shown;  // counted with the blank it becomes, if any
      } else if (lines == max_lines) {
        out.append("…");
        break;
      } else {
        ++lines;
        out.push_back('\n');
      }
      continue;
    }
    if (folded_break) {
      folded_break = false;
      if (!out.empty() && !out.ends_with(' ') && c != U' ') {
        out.push_back(' ');
        if (++shown > max_code_points) {
          out.pop_back();
          out.append("…");
          break;
        }
      }
    }
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (control) {
      out.append(REPLACEMENT);
    } else {
      out.append(character);
    }
  }
  return out;
}

std::string bounded_long_text(std::string_view text) {
  if (text.size() <= LONG_TEXT_BYTES) return std::string(text);
  std::size_t end = LONG_TEXT_BYTES;
  // Not inside a character: continuation bytes are 10xxxxxx.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + std::string(LONG_TEXT_CUT_NOTE);
}

std::string displayable_long_text(std::string_view text) {
  return displayable_text(bounded_long_text(text), LineBreaks::keep, std::numeric_limits<std::size_t>::max(),
                          std::numeric_limits<std::size_t>::max());
}

std::string quoted_name(std::string_view name, std::size_t max_code_points) {
  const auto hex_escape = [](std::uint8_t byte) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    return std::string{'\\', 'x', DIGITS[byte >> 4], DIGITS[byte & 0x0F]};
  };
  std::string quoted;
  bool plain = true;
  for (std::string_view rest = name; !rest.empty();) {
    const auto decoded = decode_one(rest);
    if (!decoded) {
      plain = false;
      quoted += hex_escape(static_cast<std::uint8_t>(rest.front()));
      rest.remove_prefix(1);
      continue;
    }
    const char32_t c = decoded->code_point;
    const std::string_view character = rest.substr(0, decoded->length);
    rest.remove_prefix(decoded->length);
    if (c == U'\n') {
      quoted += "\\n", plain = false;
    } else if (c == U'\r') {
      quoted += "\\r", plain = false;
    } else if (c == U'\t') {
      quoted += "\\t", plain = false;
    } else if (c < 0x20 || c == 0x7F) {
      quoted += hex_escape(static_cast<std::uint8_t>(c)), plain = false;
    } else if (c >= 0x80 && c <= 0x9F) {
      quoted += "\\u00" + hex_escape(static_cast<std::uint8_t>(c)).substr(2), plain = false;
    } else if (c == U'"' || c == U'\\') {
      quoted += '\\';
      quoted += character;
    } else {
      quoted += character;
    }
  }
  // Only now is the name known to be UTF-8, as trim needs.
  plain = plain && !name.empty() && !name.starts_with('"') && trim(name).size() == name.size();
  std::string shown = plain ? std::string(name) : "\"" + quoted + "\"";
  if (code_point_count(shown) <= max_code_points) return shown;
  std::size_t end = 0;
  for (std::size_t seen = 0; end < shown.size(); ++end) {
    if ((static_cast<std::uint8_t>(shown[end]) & 0xC0) != 0x80 && seen++ == max_code_points) break;
  }
  return shown.substr(0, end) + "…";
}

std::string_view trim(std::string_view text) {
  // Leading: walk forward code point by code point.
  while (!text.empty()) {
    const auto decoded = decode_one(text);
    if (!decoded || !is_unicode_space(decoded->code_point)) break;
    text.remove_prefix(decoded->length);
  }
  // Trailing: step back to the start of the last code point.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const auto decoded = decode_one(text.substr(start));
    if (!decoded || !is_unicode_space(decoded->code_point)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::string_view strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::size_t code_point_count(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<std::uint8_t>(c) & 0xC0) != 0x80; }));
}

}  // namespace qv
