#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv {

// What stands at the top of an unpacked build: a name, and whether it is a folder, a regular file
// or anything else (a link).
struct TopEntry {
  enum class Kind { file, folder, other };
  std::string name;
  Kind kind = Kind::file;
};

// The folder whose contents become Game when a build is packed inside one: the one name at the top
// when it is a folder and nothing else stands beside it but ".DS_Store" files (a Finder's litter,
// left out of the build). A folder or link named ".DS_Store" is content like any other, so it keeps
// the build from being unwrapped. A name may come more than once (an archive lists a folder and its
// files); when any of its entries is no folder, nothing is unwrapped. Nothing when the build is
// not wrapped.
std::optional<std::string> lone_top_folder(const std::vector<TopEntry>& top);

}  // namespace qv
