#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <string>

#include "core/command_line.h"
#include "core/errors.h"

namespace qv {

// Exit statuses of a command. A script tells the kinds of failure apart by them; 1 is every failure
// of no kind of its own.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_UNREACHABLE = 3;
inline constexpr int EXIT_NO_DISK_SPACE = 4;
inline constexpr int EXIT_DAMAGED_DOWNLOAD = 5;
inline constexpr int EXIT_BUSY = 6;
// The host's manifest refused by its signature check, one status per kind of refusal.
inline constexpr int EXIT_BAD_SIGNATURE = 7;
inline constexpr int EXIT_KEY_CHANGED = 8;
inline constexpr int EXIT_UNSIGNED = 9;
inline constexpr int EXIT_ROLLBACK = 10;
inline constexpr int EXIT_DAMAGED_PINS = 11;
inline constexpr int EXIT_GAME_RUNNING = 12;
inline constexpr int EXIT_INTERRUPTED = 130;

// The first line of `in` without its line ending (LF or CR LF); nullopt when `in` ends before any
// character. A last line without a line break counts.
std::optional<std::string> password_line(std::istream& in);

// The exit status of a command that failed with a failure of `kind`.
int exit_status_for(FailureKind kind);

// Runs one of the player's flows from the command line, without a window or a display, on the
// configuration file and the install in `data_dir` (the launcher's data folder) that the window
// uses, with the same rules.
// Status texts go to the error stream as lines (a download as one progress line); --check prints
// its summaries on standard output. A failure's message is printed last; with --json every report,
// notices included, is a JSON line on standard output and the last is the result. Returns the exit
// status.
int run_command(const RunLauncher& command, const std::filesystem::path& data_dir);

// Ends `command` before it could start (the data folder cannot be used): `message` as the command
// would show a failure's, a result line with --json. Returns the exit status.
int end_before_start(const RunLauncher& command, const std::string& message);

// Prints `text` (the help, the version) on standard output, or under --json each of its lines as an
// output line and then the result line. Returns EXIT_DONE.
int show_text(const std::string& text, bool json);

// Ends on wrong arguments: the usage and the complaint on the error stream, or under --json the
// result line alone on standard output. Returns EXIT_USAGE.
int end_with_usage_error(const UsageError& error);

}  // namespace qv
