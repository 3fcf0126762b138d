#pragma once

#include <string>

namespace qv {

// The system the launcher runs on, as a host helping a player wants to read it: "Linux 6.1.0-13-amd64
// (x86_64)", "Windows 10.0 build 19045 (x64)".
std::string platform_text();

// The player's home folder as UTF-8 text, "" when the system does not say.
std::string home_folder_text();

}  // namespace qv
