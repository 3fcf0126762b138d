#pragma once

#include <string>

#include "app/reporter.h"

namespace qv {

// The speed and the time left of a download that has run for `seconds` in this run: "2.5 MB/s" and,
// when the total is known, "6 s left" (minutes past 90 s), joined by two spaces. Only the bytes
// this run received count, so a resumed download shows the line's speed, not the disk's. "" before
// a second has passed, before a byte has arrived, and while the line is not flowing.
std::string rate_text(const DownloadReport& report, double seconds);

}  // namespace qv
