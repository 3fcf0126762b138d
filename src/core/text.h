#pragma once

#include <string>
#include <string_view>

namespace qv {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 with every undecodable sequence replaced by U+FFFD.
std::string utf8_with_replacements(std::string_view bytes);

// Text from outside (a server's answer, a file) made safe to show: undecodable bytes become U+FFFD,
// and so does every control character (U+0000..U+001F, U+007F..U+009F), so that no escape sequence
// reaches a terminal and no value can fake a line of its own. Line breaks become U+FFFD as well
// (LineBreaks::replace), stay line breaks (LineBreaks::keep), or are folded (LineBreaks::fold: the
// form of a text that fills one line, a status, a user name, a label: each run of line breaks is one
// blank between the words it parted, none at either end). CR LF and a lone CR count as one line
// break, as LF does. Past `max_code_points`, or past `max_lines` lines, the text is cut and ends in "…".
enum class LineBreaks { replace, keep, fold };
std::string displayable_text(std::string_view text, LineBreaks line_breaks = LineBreaks::replace,
                             std::size_t max_code_points = 4000, std::size_t max_lines = 24);

// The most of a long text (a failure quoting a server's page) that the window shows whole ("…more",
// "Show Details…") and that the support report keeps of each failure: 64 KiB of UTF-8. A longer text
// keeps its start, cut where a character ends, followed by LONG_TEXT_CUT_NOTE.
inline constexpr std::size_t LONG_TEXT_BYTES = 64 * 1024;
inline constexpr std::string_view LONG_TEXT_CUT_NOTE = "\n… (the rest is cut: the text is longer than 64 KiB)";
std::string bounded_long_text(std::string_view text);
// A long text as the window shows it whole: bounded_long_text, then displayable_text with its line
// breaks kept and no other limit.
std::string displayable_long_text(std::string_view text);

// A name from outside (a file in Game, an archive entry) as a line may show it: unchanged when it is
// UTF-8 that shows as it is stored; otherwise in double quotes, with "\", "\"" and C-style escapes
// ("\n", "\r", "\t", "\xNN" for a control character or a byte that is not UTF-8, "\u0085" for a C1
// control), so a reader sees exactly what is there and nothing reaches a terminal as a command. Names
// with white space at either end, or that begin with a double quote, are quoted too. Past
// `max_code_points` the name is cut and ends in "…".
std::string quoted_name(std::string_view name, std::size_t max_code_points = 300);

// Removes white space at both ends: ASCII blanks and line breaks and the other Unicode white-space
// characters (U+001C..U+001F, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
// `text` must be valid UTF-8.
std::string_view trim(std::string_view text);

// Removes every trailing '/'.
std::string_view strip_trailing_slashes(std::string_view text);

// ASCII letters in lower case; other bytes unchanged.
std::string ascii_lower(std::string_view text);

bool contains(std::string_view haystack, std::string_view needle);

// Number of Unicode code points in valid UTF-8 text.
std::size_t code_point_count(std::string_view utf8);

}  // namespace qv
