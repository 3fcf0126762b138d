#pragma once

#include <string>
#include <string_view>

namespace qv {

// The archive's URL: the patch base without trailing "/", then "/", then `filename` as given.
std::string archive_url(std::string_view patches_url, std::string_view filename);

// The name of the local copy: the last component of `filename` after its last "/" or "\";
// "build.zip" when that is no plain file name on every platform: empty, "." or "..", holding a
// drive or stream ":", a character Windows refuses or a control character, a reserved device name
// ("CON", "nul.zip", "COM1"), or ending in a dot or blank.
std::string local_archive_name(std::string_view filename);

}  // namespace qv
