// Any bytes as a ZIP archive: safe_extract_zip either extracts or fails with a Failure, and either
// way nothing appears outside the destination. The fresh root around the destination holds nothing
// else; no place outside the destination that an entry's name points at (an absolute path, or one
// climbing out with "..", however far, with "/" or "\\" between its parts) exists afterwards unless
// it did before; the destination stays a folder, and no link inside it leads out.

#include <algorithm>
#include <vector>

#include "core/errors.h"
#include "fuzz_support.h"
#include "install/archive/extract.h"
#include "zip_fuzz_support.h"

namespace fs = std::filesystem;
using qv::fuzzing::require;

namespace {

bool is_inside(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// The places outside `dest` that the archive's entry names point at and where nothing is yet.
std::vector<fs::path> free_places_outside(const fs::path& zip, const fs::path& dest) {
  std::vector<fs::path> places;
  for (std::string name : qv::fuzzing::entry_names(zip)) {
    for (int spelling = 0; spelling < 2; ++spelling) {
      if (spelling == 1) std::replace(name.begin(), name.end(), '\\', '/');
      // An absolute name replaces `dest` altogether.
      const fs::path named = (dest / fs::path(name)).lexically_normal();
      std::error_code ignored;
      if (!is_inside(named, dest) && !fs::exists(fs::symlink_status(named, ignored))) places.push_back(named);
    }
  }
  return places;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qv::fuzzing::WorkFolder work;
  const fs::path& base = work.fresh();
  const fs::path zip = base / "in.zip";
  const fs::path root = base / "root";
  const fs::path dest = root / "dest";
  qv::fuzzing::write_bytes(zip, qv::fuzzing::bytes_of(data, size));
  fs::create_directory(root);
  const std::vector<fs::path> outside = free_places_outside(zip, dest);

  try {
    qv::safe_extract_zip(zip, dest);
  } catch (const qv::Failure&) {
  }
  require(qv::fuzzing::names_in(base) == std::set<std::string>{"in.zip", "root"}, "nothing appears beside the archive");
  for (const fs::path& place : outside) {
    std::error_code ignored;
    require(!fs::exists(fs::symlink_status(place, ignored)), "nothing appears where a name points outside");
  }
  if (!fs::exists(fs::symlink_status(dest))) return 0;
  require(qv::fuzzing::names_in(root) == std::set<std::string>{"dest"}, "nothing appears beside the destination");
  require(fs::is_directory(fs::symlink_status(dest)), "the destination stays a folder");
  require(qv::fuzzing::links_stay_inside(dest), "no link leads out of the destination");
  return 0;
}
