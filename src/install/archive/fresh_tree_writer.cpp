#include "install/archive/fresh_tree_writer.h"

#include <system_error>
#include <unordered_map>

#include "core/errors.h"

namespace qv {

void FreshTreeWriter::fail(const std::string& name, int error_number) const {
  fail_write("Cannot extract " + name + ": " + std::generic_category().message(error_number),
             std::error_code(error_number, std::generic_category()));
}

bool fresh_tree_fits(const std::vector<std::pair<std::string_view, bool>>& keys) {
  std::unordered_map<std::string_view, bool> folder_by_key;
  folder_by_key.reserve(keys.size());
  for (const auto& [key, folder] : keys) {
    if (!folder_by_key.emplace(key, folder).second) return false;
  }
  for (const auto& [key, folder] : keys) {
    for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1)) {
      const auto above = folder_by_key.find(key.substr(0, slash));
      if (above != folder_by_key.end() && !above->second) return false;
    }
  }
  return true;
}

}  // namespace qv
