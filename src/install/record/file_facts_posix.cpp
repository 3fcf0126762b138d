#include "install/record/file_facts.h"

#include <sys/stat.h>

#include "install/record/install_record.h"

namespace qv {

FileFacts facts_of(const std::filesystem::path& path) {
  FileFacts facts;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return facts;
  facts.regular = true;
  facts.size = static_cast<std::int64_t>(status.st_size);
  facts.executable = (status.st_mode & S_IXUSR) != 0;
  // Beyond the range the file clock holds, modification_ticks tells (or refuses) as it always did.
  facts.mtime = ticks_of_unix_time(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
  if (!facts.mtime) facts.mtime = modification_ticks(path);
  return facts;
}

}  // namespace qv
