#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv {

// What the extraction asks of the platform; a file of its own for each.

// Opens `zip_path` for `reader`, the path given as the system takes it (wide on Windows); libarchive's
// status.
int open_archive_file(archive* reader, const std::filesystem::path& zip_path, std::size_t block_size);

// Has libarchive's writer write `entry` at `destination`, the path given as the system takes it.
void set_entry_destination(archive_entry* entry, const std::filesystem::path& destination);

// Gives the link `entry` its target (UTF-8, "/"-separated). On Windows the target goes as UTF-16
// (narrow text would be read in the ANSI code page), and a link to a folder (`links_to_folder`,
// asked there only) is made as a folder link, which Windows tells apart from a file link.
void set_entry_link_target(archive_entry* entry, const std::string& target,
                           const std::function<bool()>& links_to_folder);

// The entry's name in UTF-8 as libarchive read it; nothing for a name it could not read (one flagged
// UTF-8 whose bytes are not). On Windows libarchive keeps the name as UTF-16 alone, and its narrow
// forms go through the ANSI code page, which has no "Жук"; the UTF-16 one is taken there.
std::optional<std::string> entry_name_utf8(archive_entry* entry);

// libarchive converts a name to the process's character set as it reads the entry, and gives none
// for a name it cannot convert: a name flagged UTF-8 ("café.txt") had no name at all in the C locale
// a command-line run keeps. Names are read under a UTF-8 character set on this thread for as long as
// this lives, whatever the process's locale. (Windows needs nothing: entry_name_utf8 reads UTF-16.)
class Utf8Names {
 public:
  Utf8Names();
  ~Utf8Names();
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  struct Locales;
  std::unique_ptr<Locales> locales_;  // the UTF-8 one in use and the one it replaced; none on Windows
};

}  // namespace qv
