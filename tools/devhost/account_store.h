#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/json_text.h"

namespace qv::devhost {

struct Account {
  std::string username;
  std::string display_name;
};

// The host's accounts, kept in one JSON file that is rewritten atomically (owner-only) on every
// change. Passwords are stored only as salted PBKDF2-SHA256 hashes. Safe to use from several
// threads.
class AccountStore {
 public:
  // Loads the file when it exists. Throws Failure when it cannot be read or is not an accounts
  // file, so that a damaged file is never replaced by an empty one.
  explicit AccountStore(std::filesystem::path file);

  enum class Added { yes, name_taken };

  // Creates the account. Throws Failure when the file cannot be written; the account is then not
  // kept.
  Added add(const Account& account, const std::string& password);

  // The account when `password` is the one it was created with; nothing for an unknown name or a
  // wrong password.
  std::optional<Account> verify(const std::string& username, const std::string& password) const;

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  Json accounts_;  // username -> {display_name, kdf, iterations, salt, hash}
};

}  // namespace qv::devhost
