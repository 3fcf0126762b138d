#pragma once

#include <filesystem>
#include <string>

namespace qv {

// The path of a fetched entry's content in `parts_dir`: named by its SHA-256, written only once the
// content matched it, so a part found there is whole.
std::filesystem::path part_path(const std::filesystem::path& parts_dir, const std::string& sha256);
// The folder of the fetched chunks inside `parts_dir`, and a chunk's part in it, named by its digest
// and likewise written only once its content matched.
std::filesystem::path chunk_parts_folder(const std::filesystem::path& parts_dir);
std::filesystem::path chunk_part_path(const std::filesystem::path& parts_dir, const std::string& digest);
// Where the record of a large entry fetched whole is kept as it arrives, beside its part: a run
// stopped half way leaves it for the next, which asks only for the rest. Its bytes prove nothing
// until they unpack to the entry's digest.
std::filesystem::path partial_record_path(const std::filesystem::path& parts_dir, const std::string& sha256);

}  // namespace qv
