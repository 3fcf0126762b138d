#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/cancel.h"

namespace qv {

// What the command line needs from the console it runs in. Platform code: console_posix.cpp and
// console_windows.cpp.

// The launcher is a windowed program on Windows and starts without a console, so what it prints
// (the help, a command's progress, the start notices) would be lost, and the terminal's Ctrl+C would
// not reach it. This attaches it to the console of the terminal it was started from, if any, and
// connects each standard stream that was not redirected to that console.
// Nothing to do elsewhere. Call it first, before anything is printed.
void use_parent_console();

// True when the error stream is a terminal, where a progress line can redraw itself.
bool error_stream_is_terminal();

// The width in columns of the terminal that the error stream shows in; 0 when it is no terminal or
// the width cannot be told. Measured on every call: the player may resize the window meanwhile.
std::size_t error_stream_columns();

// The password from the environment variable QUARNVALE_PASSWORD (UTF-8), removed from the
// environment so that the game started later never inherits it; nullopt when the variable is unset.
std::optional<std::string> take_password_from_environment();

// Shows `prompt` on the terminal itself (not on a standard stream, which may be redirected) and
// reads one line from standard input with echo off; nullopt when standard input is not a terminal.
// Ctrl+C at the prompt gives the terminal its echo back before the process ends.
std::optional<std::string> ask_password(const std::string& prompt);

// From now on the first Ctrl+C sets `cancel` (the running flow stops in order) and a second one
// ends the process at once. Without `last_line` the first prints a notice on the error stream and
// the second ends the process as Ctrl+C does. With it (a script reads standard output, and nothing
// goes to the error stream) the first says nothing, as the flow reports that it stopped, and the
// second writes `last_line` on standard output and ends with status 130.
void cancel_on_interrupt(CancelFlag& cancel, std::optional<std::string> last_line = std::nullopt);

}  // namespace qv
