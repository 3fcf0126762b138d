#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qv {

// The entry names exactly as the archive's central directory stores them. libarchive hands out names
// with every "\" turned into "/", and no name at all for one flagged UTF-8 whose bytes are not; this
// is how a message can still quote an entry the way the archive lists it.
struct StoredNames {
  std::map<std::string, std::string> by_test_name;  // UTF-8 names, keyed by their "\"-turned form
  std::vector<std::string> not_utf8;                // names flagged UTF-8 that are not, in directory order
};

// Empty when the directory cannot be found or does not lie inside the file.
StoredNames stored_entry_names(const std::filesystem::path& zip_path);

}  // namespace qv
