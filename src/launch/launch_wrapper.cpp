#include "launch/launch_wrapper.h"

#include <algorithm>

#include "core/errors.h"
#include "core/text.h"

namespace qv {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "NAME=value", which a shell reads as a variable for the command, not as a program.
bool is_assignment(std::string_view word) {
  const auto equals = word.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  const auto name = word.substr(0, equals);
  if (name.front() >= '0' && name.front() <= '9') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

std::optional<std::vector<std::string>> posix_command_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_blank(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (++i == text.size()) return std::nullopt;
      if (text[i] != '\n') word += text[i];
    } else if (c == '\'') {
      const auto close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word.append(text.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == text.size()) return std::nullopt;
        if (text[i] == '"') break;
        if (text[i] == '\\' && i + 1 < text.size() &&
            std::string_view("$`\"\\\n").find(text[i + 1]) != std::string_view::npos) {
          if (text[++i] != '\n') word += text[i];
          continue;
        }
        word += text[i];
      }
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::optional<std::string> launch_wrapper_problem(std::string_view wrapper) {
  if (trim(wrapper).empty()) return std::nullopt;
  const auto words = platform_command_words(wrapper);
  if (!words) return "Launch options have a quote left open: close it, or put a \\ before a quote meant as is.";
  if (words->empty() || words->front().empty() || words->front() == COMMAND_PLACEHOLDER ||
      is_assignment(words->front())) {
    return "Launch options must start with the program that starts the game, as in gamemoderun %command% "
           "(for a variable, env VAR=1 %command%).";
  }
  const auto count = std::count(words->begin(), words->end(), COMMAND_PLACEHOLDER);
  if (count == 0) {
    return "Launch options must hold %command%, as a word of its own, where the game's command line goes, as in "
           "gamemoderun %command%.";
  }
  if (count > 1) return "Launch options may hold %command% only once.";
  return std::nullopt;
}

std::vector<std::string> wrapped_command_line(std::string_view wrapper,
                                              const std::vector<std::string>& game_command_line) {
  if (const auto problem = launch_wrapper_problem(wrapper)) throw Failure(*problem);
  std::vector<std::string> wrapper_words = *platform_command_words(wrapper);
  std::vector<std::string> words;
  for (auto& word : wrapper_words) {
    if (word == COMMAND_PLACEHOLDER) {
      words.insert(words.end(), game_command_line.begin(), game_command_line.end());
    } else {
      words.push_back(std::move(word));
    }
  }
  return words;
}

}  // namespace qv
