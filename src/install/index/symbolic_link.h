#pragma once

#include <filesystem>

namespace qv {

// Makes the symbolic link `at` that leads to `target` (as the build names it, relative); a link to
// a folder (`to_folder`) is made as a folder link, which Windows tells apart from a file link and
// refuses to follow otherwise. Fails with std::filesystem::filesystem_error, `at` as its second path.
void make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& at, bool to_folder);

}  // namespace qv
