#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include "core/wide_text.h"
#endif

namespace qv::testing_support {

// One entry of a test archive. A folder's name ends in "/"; a link's data is its target.
struct ZipEntry {
  enum class Kind { file, folder, link };
  std::string name;
  std::string data;
  Kind kind = Kind::file;
  int mode = 0644;
};

// Writes a ZIP archive with libarchive's writer; `options` such as "zip:compression=store" or
// "zip:zip64". Names are stored exactly as given (UTF-8), flagged UTF-8 when they hold more than
// ASCII, as zip tools store them today: the writer runs under a UTF-8 character set whatever the
// test program's locale (on Windows, where libarchive would write the ANSI code page, the names go
// in as UTF-16, the form it keeps there, and out through its UTF-8 header option: given as UTF-8,
// a name beyond the code page made its writer read a null name).
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries,
                      const std::string& options = "") {
#ifdef _WIN32
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  archive_write_set_options(writer, "zip:hdrcharset=UTF-8");
  const auto set_name = [](archive_entry* entry, const char* name) {
    archive_entry_copy_pathname_w(entry, utf8_to_wide(name).c_str());
  };
  const auto set_link = [](archive_entry* entry, const char* target) {
    archive_entry_copy_symlink_w(entry, utf8_to_wide(target).c_str());
  };
#else
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) throw std::runtime_error("no C.UTF-8 locale");
  const locale_t previous = uselocale(utf8);
  struct Restore {
    locale_t utf8, previous;
    ~Restore() {
      uselocale(previous);
      freelocale(utf8);
    }
  } restore{utf8, previous};
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  const auto set_name = archive_entry_set_pathname;
  const auto set_link = archive_entry_set_symlink;
#endif
  if (!options.empty() && archive_write_set_options(writer, options.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer));
  }
#ifdef _WIN32
  archive_write_open_filename_w(writer, path.c_str());
#else
  archive_write_open_filename(writer, path.c_str());
#endif
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    set_name(entry, e.name.c_str());
    archive_entry_set_mtime(entry, 1700000000, 0);
    if (e.kind == ZipEntry::Kind::folder) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else if (e.kind == ZipEntry::Kind::link) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_perm(entry, 0777);
      set_link(entry, e.data.c_str());
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, e.mode);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    }
    if (archive_write_header(writer, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(writer));
    if (e.kind == ZipEntry::Kind::file) archive_write_data(writer, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

}  // namespace qv::testing_support
