#include "install/record/file_facts.h"

#include <system_error>

#include "install/record/install_record.h"

namespace qv {

namespace fs = std::filesystem;

FileFacts facts_of(const fs::path& path) {
  FileFacts facts;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::is_regular_file(status)) return facts;
  facts.regular = true;
  facts.size = static_cast<std::int64_t>(fs::file_size(path));
  facts.mtime = modification_ticks(path);
  facts.executable = executable_bit(status);
  return facts;
}

}  // namespace qv
