#pragma once

#include <cstddef>
#include <string>

namespace qv {

// `line` (UTF-8, one column per character) shortened so that it fills fewer than `columns` columns
// and a terminal never wraps it: the text before the first double space is cut and ends in "…",
// never inside a word that holds a digit; the figures after it (percentage, speed, time left) are
// kept whole; only when the figures alone do not fit are the last of them left out, each whole. `columns` 0 means the
// width is unknown: `line` is kept as it is.
std::string fit_to_width(const std::string& line, std::size_t columns);

}  // namespace qv
