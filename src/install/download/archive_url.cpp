#include "install/download/archive_url.h"

#include <algorithm>

#include "core/text.h"

namespace qv {

std::string archive_url(std::string_view patches_url, std::string_view filename) {
  return std::string(strip_trailing_slashes(patches_url)) + "/" + std::string(filename);
}

namespace {

// Whether `name` (before any extension) is one of the device names Windows reserves in every folder.
bool is_reserved_device_name(std::string_view name) {
  const std::string stem = ascii_lower(name.substr(0, name.find('.')));
  for (const char* device : {"con", "prn", "aux", "nul"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

// A name that stays one file inside the folder it is joined to, on every platform: no drive ("D:x"
// would replace the folder on Windows), no ":" (an alternate data stream), no character Windows
// refuses, no reserved device, no trailing dot or blank (which Windows drops, changing the name).
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.ends_with('.') || name.ends_with(' ')) return false;
  const bool refused_character = std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
  });
  return !refused_character && !is_reserved_device_name(name);
}

}  // namespace

std::string local_archive_name(std::string_view filename) {
  const auto cut = filename.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? filename : filename.substr(cut + 1);
  return is_plain_file_name(last) ? std::string(last) : "build.zip";
}

}  // namespace qv
