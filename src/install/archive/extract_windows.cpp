#include "install/archive/extract_platform.h"

#include "core/wide_text.h"

namespace qv {

int open_archive_file(archive* reader, const std::filesystem::path& zip_path, std::size_t block_size) {
  return archive_read_open_filename_w(reader, zip_path.c_str(), block_size);
}

void set_entry_destination(archive_entry* entry, const std::filesystem::path& destination) {
  archive_entry_copy_pathname_w(entry, destination.c_str());
}

void set_entry_link_target(archive_entry* entry, const std::string& target,
                           const std::function<bool()>& links_to_folder) {
  archive_entry_copy_symlink_w(entry, utf8_to_wide(target).c_str());
  archive_entry_set_symlink_type(entry, links_to_folder() ? AE_SYMLINK_TYPE_DIRECTORY : AE_SYMLINK_TYPE_FILE);
}

std::optional<std::string> entry_name_utf8(archive_entry* entry) {
  const wchar_t* name = archive_entry_pathname_w(entry);
  if (name == nullptr) return std::nullopt;
  return wide_to_utf8(name);
}

struct Utf8Names::Locales {};

Utf8Names::Utf8Names() = default;
Utf8Names::~Utf8Names() = default;

}  // namespace qv
