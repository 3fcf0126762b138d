#include "install/site/folder_exchange.h"

namespace qv {

// Windows has no exchange of two folders in one step; the swap renames twice there.
Exchanged exchange_folders(const std::filesystem::path&, const std::filesystem::path&, std::error_code& error) {
  error.clear();
  return Exchanged::unsupported;
}

}  // namespace qv
