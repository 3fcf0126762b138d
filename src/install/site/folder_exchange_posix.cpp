#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "install/site/folder_exchange.h"

namespace qv {

Exchanged exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& error) {
  error.clear();
#ifdef RENAME_EXCHANGE
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return Exchanged::yes;
  const int code = errno;
  // An older kernel (ENOSYS), a file system without the exchange (EINVAL), or a system that refuses
  // it for some other reason of its own (ENOTSUP): the caller renames twice instead.
  if (code == ENOSYS || code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP) return Exchanged::unsupported;
  error.assign(code, std::generic_category());
  return Exchanged::failed;
#else
  (void)a;
  (void)b;
  return Exchanged::unsupported;
#endif
}

}  // namespace qv
