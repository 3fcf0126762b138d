#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace qv {

// The entry names exactly as the archive's central directory stores them, keyed by the same name
// with every "\" turned into "/". libarchive hands out names with that turn already made, so this is
// how a message can quote an entry the way the archive lists it. Empty when the directory cannot be
// found or read; names that are not UTF-8 are left out.
std::map<std::string, std::string> stored_entry_names(const std::filesystem::path& zip_path);

}  // namespace qv
