#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv::fuzzing {

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names directly inside `folder`.
inline std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The entry names of the ZIP archive `zip` as far as they can be read, both as its local headers
// give them (read front to back) and as its central directory does (read by seeking): an archive may
// name an entry differently in the two.
inline std::vector<std::string> entry_names(const std::filesystem::path& zip) {
  std::vector<std::string> names;
  for (const auto support : {archive_read_support_format_zip_streamable, archive_read_support_format_zip_seekable}) {
    archive* reader = archive_read_new();
    support(reader);
    if (archive_read_open_filename(reader, zip.c_str(), 65536) == ARCHIVE_OK) {
      archive_entry* entry = nullptr;
      for (int status = archive_read_next_header(reader, &entry);
           (status == ARCHIVE_OK || status == ARCHIVE_WARN) && names.size() < 100000;
           status = archive_read_next_header(reader, &entry)) {
        if (const char* name = archive_entry_pathname(entry)) names.emplace_back(name);
      }
    }
    archive_read_free(reader);
  }
  return names;
}

// Everything under `folder`, links not followed: each relative path with its kind and its content
// (a file's bytes, a link's target), so two snapshots are equal only for the same tree byte for byte.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).string();
    const auto status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      tree[relative] = "link:" + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      tree[relative] = "folder";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      tree[relative] = "file:" + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return tree;
}

// True when every symbolic link under `folder` points inside it: its target, read from the link's
// folder with the links on the way followed, lands in `folder` (a link to a missing file included).
// A loop of links reaches nothing, so it counts as inside.
inline bool links_stay_inside(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path inside = fs::canonical(folder);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_symlink()) continue;
    std::error_code loop;
    const fs::path reached = fs::weakly_canonical(entry.path().parent_path() / fs::read_symlink(entry.path()), loop);
    if (loop) continue;
    const fs::path relative = reached.lexically_relative(inside);
    if (relative.empty() || *relative.begin() == "..") return false;
  }
  return true;
}

}  // namespace qv::fuzzing
