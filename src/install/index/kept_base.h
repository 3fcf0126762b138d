#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "install/index/file_index.h"
#include "install/install_request.h"
#include "install/record/install_record.h"
#include "install/site/install_site.h"

namespace qv {

// The build that last left Game, kept beside it as the base of this update: the files of the new
// build it holds as the index has them, at the same path, with their rows of its record.
struct KeptBase {
  std::filesystem::path root;                 // InstallSite::kept_build_dir
  std::map<std::string, RecordedFile> files;  // by the "/"-separated path
};

// The kept build as the base for the build `index` describes, judged by the kept tree's own record
// of installed files and one look at each file it lists at a path of the index (size, time and
// executable bit as recorded, no folder on the way a link). Nothing when no build is kept; when
// `previous` asks for none, or its record is missing or damaged, the kept build is removed and the
// update stages its build anew. Never fails.
std::optional<KeptBase> kept_base_for(const InstallSite& site, const std::vector<IndexEntry>& index,
                                      PreviousBuild previous);

}  // namespace qv
