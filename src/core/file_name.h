#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Whether Windows takes `component`, one name in a folder, for a device wherever it stands: the part
// before its first dot, trailing blanks dropped, is in any letter case CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM or LPT followed by one digit 0-9 or a superscript 1, 2 or 3 ("lpt1.txt", "COM0",
// "com\u00b9").
bool is_windows_device_name(std::string_view component);

// Why Windows cannot hold `component` as one file or folder of that very name, or nothing when it
// can: a control character or one of < > : " | ? * (":" names a drive or a stream), a name ending in
// a dot or a blank (Windows drops them, and so names another file), or a device name.
std::optional<std::string> windows_name_problem(std::string_view component);

// Whether `name` stays one file inside the folder it is joined to, on every platform: not empty, "."
// nor "..", no "/", "\" or NUL, and nothing windows_name_problem refuses.
bool is_plain_file_name(std::string_view name);

}  // namespace qv
