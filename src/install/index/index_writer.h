#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "install/index/file_index.h"
#include "install/index/zip_writer.h"

namespace qv {

// The file index of the ZIP archive `zip_path`: one row for every entry as an install lays it out in
// Game (a lone top-level folder unwrapped, ".DS_Store" files beside it left out, as the install does),
// in the archive's order. Every file is unpacked once for its SHA-256, which also proves that the
// locations in the row lead to it. Throws Failure for an archive it cannot index: no central
// directory, a name the install would refuse or that appears twice, an encrypted entry, or an entry
// compressed otherwise than stored or deflate (updates unpack only those).
//
// A file of CHUNKED_FILE_SIZE or more gets its chunks: those `written` gives for its name as the
// archive stores it (the ZipWriter's deflated chunks), else, when it is stored, the chunks cut from
// its content. A deflated file the archive's writer did not chunk is fetched whole.
std::vector<IndexEntry> index_archive(const std::filesystem::path& zip_path,
                                      const std::map<std::string, WrittenChunks>& written = {});

// The index's file name beside the archive: "quarnvale-1.0.zip" gives "quarnvale-1.0.index.json".
std::string index_file_name(const std::filesystem::path& zip_path);

}  // namespace qv
