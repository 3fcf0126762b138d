#pragma once

#include <string>
#include <vector>

namespace qv {

// The program's arguments after its own name, as UTF-8 text. On Windows `argv` is in the ANSI code
// page, which cannot hold every name, so the arguments are read again from the wide command line.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace qv
