#include "install/site/disk_space.h"

#include <cerrno>
#include <limits>
#include <system_error>

#include "core/errors.h"
#include "core/path_text.h"

namespace qv {

std::string size_text(std::int64_t bytes, bool round_up) {
  constexpr std::int64_t MIB = 1048576;
  const bool in_gb = bytes >= 1024 * MIB;
  const std::int64_t unit = in_gb ? 1024 * MIB : MIB;
  const std::int64_t whole = bytes < 0 ? 0 : bytes;
  // Tenths of the unit, without floating point so nothing depends on the locale or on rounding modes.
  const std::int64_t tenths = whole / unit * 10 + (whole % unit * 10 + (round_up ? unit - 1 : 0)) / unit;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + (in_gb ? " GB" : " MB");
}

std::string not_enough_space_message(const std::filesystem::path& folder, std::int64_t needed, std::int64_t free) {
  return "Not enough disk space in " + path_to_utf8(folder) + ": " + size_text(needed, true) + " needed, " +
         size_text(free, false) + " free.\nFree some space, then try Download / Update again.";
}

std::int64_t disk_room(std::int64_t bytes) {
  constexpr std::int64_t BLOCK = 4096;
  return bytes <= 0 ? 0 : (bytes / BLOCK + (bytes % BLOCK != 0 ? 1 : 0)) * BLOCK;
}

std::int64_t room_for_files(std::int64_t bytes, std::int64_t files) {
  constexpr std::int64_t SLACK = 4096 + 512;
  const std::int64_t slack = files > (std::numeric_limits<std::int64_t>::max() - bytes) / SLACK
                                 ? std::numeric_limits<std::int64_t>::max() - bytes
                                 : files * SLACK;
  return bytes + slack;
}

std::int64_t available_space(const std::filesystem::path& folder) {
  std::filesystem::path existing = folder;
  std::error_code error;
  while (!std::filesystem::exists(existing, error) && existing.has_parent_path() &&
         existing.parent_path() != existing) {
    existing = existing.parent_path();
  }
  const std::filesystem::space_info space = std::filesystem::space(existing, error);
  if (error || space.available == static_cast<std::uintmax_t>(-1) ||
      space.available > static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(space.available);
}

void require_free_space(const std::filesystem::path& folder, std::int64_t needed) {
  const std::int64_t available = available_space(folder);
  if (available < needed) throw Failure(not_enough_space_message(folder, needed, available), FailureKind::disk_space);
}

}  // namespace qv
