#pragma once

#include <string>
#include <string_view>

namespace qv {

// `bytes` read as CP437, the character set the ZIP format gives a name whose entry is not flagged
// UTF-8 (Windows' own archiver writes it so), as UTF-8 text. Bytes below 0x80 are ASCII.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace qv
