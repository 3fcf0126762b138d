#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The word of a launch wrapper that stands for the game's own command line.
inline constexpr std::string_view COMMAND_PLACEHOLDER = "%command%";

// `text` split into words by the POSIX shell's quoting rules, with no shell and no expansion:
// blanks separate words; '…' keeps everything literally; "…" keeps everything but a backslash
// before $ ` " \ or a line break; outside quotes a backslash keeps the next character (and drops a
// line break). Nothing when a quote is left open or the text ends in a lone backslash.
std::optional<std::vector<std::string>> posix_command_words(std::string_view text);

// `text` split into words by the platform's rules for a command line: posix_command_words on POSIX,
// CommandLineToArgvW's rules on Windows. Nothing when the text cannot be split.
std::optional<std::vector<std::string>> platform_command_words(std::string_view text);

// The sentence that refuses the launch options `wrapper`, or nothing when they can be used. Blank
// options (none) are fine; others must split, name a program first, and hold %command% once, as
// a word of its own.
std::optional<std::string> launch_wrapper_problem(std::string_view wrapper);

// The words of `wrapper` with %command% replaced by `game_command_line`, in place. Throws Failure
// with launch_wrapper_problem's sentence.
std::vector<std::string> wrapped_command_line(std::string_view wrapper,
                                              const std::vector<std::string>& game_command_line);

}  // namespace qv
