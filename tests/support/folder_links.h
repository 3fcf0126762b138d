#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/errors.h"
#include "install/site/folder_link.h"

namespace qv::testing_support {

// Why the game's folder links cannot be made in `folder`, or nothing when they can: Wine makes no
// directory junctions ("Request not supported"); Windows does.
inline std::optional<std::string> why_no_folder_links(const std::filesystem::path& folder) {
  try {
    make_folder_link(folder / "folder-link-probe", folder);
    remove_folder_link(folder / "folder-link-probe");
    return std::nullopt;
  } catch (const Failure& failure) {
    return failure.what();
  }
}

}  // namespace qv::testing_support
