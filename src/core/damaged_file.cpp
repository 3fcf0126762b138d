/*
 * Probes sibling names until one is unused, then renames the damaged file to it.
 */
#include "core/damaged_file.h"

#include <string>

namespace qv {

std::filesystem::path aside_name(const std::filesystem::path& path) {
  std::error_code error;
  auto candidate = std::filesystem::path(path) += ".broken";
  // A failed existence check also returns false, which ends the search.
  for (int n = 1; std::filesystem::exists(candidate, error); ++n) {
    candidate = std::filesystem::path(path) += ".broken." + std::to_string(n);
  }
  return candidate;
}

std::filesystem::path set_damaged_file_aside(const std::filesystem::path& path, std::error_code& error) {
  const std::filesystem::path aside = aside_name(path);
  // Both names share a folder, so no data is copied.
  std::filesystem::rename(path, aside, error);
  return error ? std::filesystem::path() : aside;
}

}  // namespace qv
