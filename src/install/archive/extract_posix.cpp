#include "install/archive/extract_platform.h"

#include <locale.h>

namespace qv {

int open_archive_file(archive* reader, const std::filesystem::path& zip_path, std::size_t block_size) {
  return archive_read_open_filename(reader, zip_path.c_str(), block_size);
}

void set_entry_destination(archive_entry* entry, const std::filesystem::path& destination) {
  archive_entry_copy_pathname(entry, destination.c_str());
}

void set_entry_link_target(archive_entry* entry, const std::string& target, const std::function<bool()>&) {
  archive_entry_copy_symlink(entry, target.c_str());
}

std::optional<std::string> entry_name_utf8(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr) name = archive_entry_pathname(entry);
  if (name == nullptr) return std::nullopt;
  return name;
}

struct Utf8Names::Locales {
  locale_t utf8;
  locale_t previous;
};

Utf8Names::Utf8Names() {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return;
  locales_ = std::make_unique<Locales>(Locales{utf8, uselocale(utf8)});
}

Utf8Names::~Utf8Names() {
  if (!locales_) return;
  uselocale(locales_->previous);
  freelocale(locales_->utf8);
}

}  // namespace qv
