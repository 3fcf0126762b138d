#pragma once

#include <filesystem>
#include <system_error>

namespace qv {

// How an exchange of two folders went.
enum class Exchanged {
  yes,          // each now stands where the other stood, in one step
  unsupported,  // the system or the file system cannot exchange; nothing changed
  failed,       // refused (`error` says why); nothing changed
};

// Puts the folder `a` where `b` stands and `b` where `a` stands in one step, so that no moment
// passes without either name (Linux's renameat2 with RENAME_EXCHANGE). Both must exist on one file
// system.
Exchanged exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& error);

}  // namespace qv
