#include "cli/fit_to_width.h"

#include <algorithm>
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

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// The first `count` characters of `text` as first_characters gives them, backed off to the start of
// a word that holds a digit when the cut would end inside it: "113.0 / 2…" would read as a figure.
std::string_view whole_number_cut(std::string_view text, std::size_t count) {
  const std::string_view cut = first_characters(text, count);
  if (cut.size() == text.size() || text[cut.size()] == ' ') return cut;
  const std::size_t word_start = cut.rfind(' ') == std::string_view::npos ? 0 : cut.rfind(' ') + 1;
  const std::size_t word_end = std::min(text.find(' ', word_start), text.size());
  const std::string_view word = text.substr(word_start, word_end - word_start);
  if (std::none_of(word.begin(), word.end(), is_digit)) return cut;
  return first_characters(text, width(text.substr(0, word_start)));
}

// The groups of `figures` (separated by two spaces) from the first on, as many whole ones as fit.
std::string whole_figures(std::string_view figures, std::size_t room) {
  std::string kept;
  while (!figures.empty()) {
    const std::size_t end = std::min(figures.find("  "), figures.size());
    const std::string next = kept + (kept.empty() ? "" : "  ") + std::string(figures.substr(0, end));
    if (width(next) > room) break;
    kept = next;
    figures.remove_prefix(std::min(end + 2, figures.size()));
  }
  return kept;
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
    std::string cut(whole_number_cut(text, room - figures_width - width(ELLIPSIS)));
    if (!cut.ends_with(ELLIPSIS)) cut += ELLIPSIS;
    return cut + std::string(figures);
  }
  const std::string_view trimmed = figures.substr(std::min(figures.find_first_not_of(' '), figures.size()));
  if (trimmed.empty()) return std::string(first_characters(text, room));
  return whole_figures(trimmed, room);
}

}  // namespace qv
