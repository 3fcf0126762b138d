#include "install/download/archive_url.h"

#include "core/file_name.h"
#include "core/text.h"

namespace qv {

std::string archive_url(std::string_view patches_url, std::string_view filename) {
  return std::string(strip_trailing_slashes(patches_url)) + "/" + std::string(filename);
}

std::string local_archive_name(std::string_view filename) {
  const auto cut = filename.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? filename : filename.substr(cut + 1);
  return is_plain_file_name(last) ? std::string(last) : "build.zip";
}

}  // namespace qv
