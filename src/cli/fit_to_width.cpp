#include "cli/fit_to_width.h"

#include <string_view>

namespace qv {
namespace {

constexpr std::string_view ELLIPSIS = "…";

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::size_t width(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) count += continues_character(byte) ? 0 : 1;
  return count;
}

// The first `count` characters of `text`, without the spaces that end them.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size(); ++end) {
    if (!continues_character(text[end]) && seen++ == count) break;
  }
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

}  // namespace

std::string fit_to_width(const std::string& line, std::size_t columns) {
  // The last column stays free: a character written there leaves some terminals about to wrap.
  if (columns == 0 || width(line) < columns) return line;
  const std::size_t room = columns - 1;
  const std::size_t split = std::min(line.find("  "), line.size());
  const std::string_view text = std::string_view(line).substr(0, split);
  const std::string_view figures = std::string_view(line).substr(split);
  const std::size_t figures_width = width(figures);
  if (figures_width + width(ELLIPSIS) < room && !text.empty()) {
    // A cut that already ends in an ellipsis ("Downloading…") needs no second one.
    std::string cut(first_characters(text, room - figures_width - width(ELLIPSIS)));
    if (!cut.ends_with(ELLIPSIS)) cut += ELLIPSIS;
    return cut + std::string(figures);
  }
  const std::string_view trimmed = figures.substr(std::min(figures.find_first_not_of(' '), figures.size()));
  return std::string(first_characters(trimmed.empty() ? text : trimmed, room));
}

}  // namespace qv
