// Any bytes as a ZIP archive: safe_extract_zip either extracts or fails with a worded Failure, and
// either way nothing appears outside the destination, the destination stays a folder, and no link
// inside it leads out.

#include "core/errors.h"
#include "fuzz_support.h"
#include "install/extract.h"
#include "zip_fuzz_support.h"

namespace fs = std::filesystem;
using qv::fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qv::fuzzing::WorkFolder work;
  const fs::path& base = work.fresh();
  const fs::path zip = base / "in.zip";
  const fs::path root = base / "root";
  const fs::path dest = root / "dest";
  qv::fuzzing::write_bytes(zip, qv::fuzzing::bytes_of(data, size));
  fs::create_directory(root);

  try {
    qv::safe_extract_zip(zip, dest);
  } catch (const qv::Failure&) {
  }
  require(qv::fuzzing::names_in(base) == std::set<std::string>{"in.zip", "root"}, "nothing appears beside the archive");
  if (!fs::exists(fs::symlink_status(dest))) return 0;
  require(qv::fuzzing::names_in(root) == std::set<std::string>{"dest"}, "nothing appears beside the destination");
  require(fs::is_directory(fs::symlink_status(dest)), "the destination stays a folder");
  require(qv::fuzzing::links_stay_inside(dest), "no link leads out of the destination");
  return 0;
}
