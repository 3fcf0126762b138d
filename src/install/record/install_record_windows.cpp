#include "install/record/install_record.h"

namespace qv {

// Windows keeps no executable bit and no POSIX times: a file's facts come through std::filesystem.

std::optional<bool> executable_bit(const std::filesystem::file_status&) { return std::nullopt; }

std::optional<std::int64_t> ticks_of_unix_time(std::int64_t, long) { return std::nullopt; }

bool still_as_recorded(RealFolders& folders, const RecordedFile& file, std::int64_t recorded_at) {
  return still_as_recorded(folders.game(), file, recorded_at);
}

}  // namespace qv
