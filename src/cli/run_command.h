#pragma once

#include <filesystem>

#include "core/command_line.h"

namespace qv {

// Exit statuses of a command.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_INTERRUPTED = 130;

// Runs one of the player's flows from the command line, without a window or a display, on the
// configuration file and the install in `data_dir` (the launcher's data folder) that the window
// uses, with the same rules.
// Status texts go to the error stream as lines (a download as one progress line); --check prints
// its summaries on standard output. A failure's message is printed last. Returns the exit status.
int run_command(const RunLauncher& command, const std::filesystem::path& data_dir);

}  // namespace qv
