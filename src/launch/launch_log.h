#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/paths.h"

namespace qv {

// "YYYY-MM-DDTHH:MM:SSZ" for `when`, in UTC, to the second.
std::string utc_stamp(std::chrono::system_clock::time_point when);

// Appends one block to data_dir/launcher_launch.log in a single write: "--- {UTC stamp} ---", the
// `lines`, each folded onto one line without control characters (displayable_text), and an empty
// line, each ended by the platform's line break. The file is created when
// missing and never truncated. A failure to write is ignored; returns the log's path in every case.
std::filesystem::path append_launch_log(const std::vector<std::string>& lines,
                                        const std::filesystem::path& data_dir = DATA_DIR);

}  // namespace qv
