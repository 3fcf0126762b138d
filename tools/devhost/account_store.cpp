/*
 * Keeps the accounts as one JSON object in memory and mirrors it to a file, with a salted hash in
 * place of each password. The constructor loads the file, add() writes a new record to it before
 * changing the memory, and verify() hashes the given password again with the record's own salt and
 * iteration count. One mutex guards the object, and both methods let go of it while they hash.
 */
#include "account_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/hex.h"

namespace qv::devhost {
namespace {

// Stored in each record and compared by matches(), so records written under another name no longer
// verify.
constexpr const char* KDF_NAME = "pbkdf2-sha256";
// Current guidance for PBKDF2-HMAC-SHA256; stored with each hash so it can be raised later.
constexpr int ITERATIONS = 600000;
constexpr std::size_t SALT_BYTES = 16;
constexpr std::size_t HASH_BYTES = 32;

using Bytes = std::vector<unsigned char>;

Bytes pbkdf2(const std::string& password, const Bytes& salt, int iterations) {
  Bytes hash(HASH_BYTES);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), static_cast<int>(hash.size()), hash.data()) != 1) {
    throw Failure("password hashing failed");
  }
  return hash;
}

Json hashed_record(const Account& account, const std::string& password) {
  Bytes salt(SALT_BYTES);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) throw Failure("no random bytes for a salt");
  return Json{{"display_name", account.display_name},
              {"kdf", KDF_NAME},
              {"iterations", ITERATIONS},
              {"salt", to_hex(salt)},
              {"hash", to_hex(pbkdf2(password, salt, ITERATIONS))}};
}

bool matches(const Json& record, const std::string& password) {
  if (!record.is_object() || member_text(record, "kdf") != KDF_NAME) return false;
  const auto salt = from_hex(member_text(record, "salt"));
  const auto expected = from_hex(member_text(record, "hash"));
  // The count comes from the record, so older hashes still verify after ITERATIONS changes. Its
  // upper bound fits an int and limits the work one record can demand; the hash must have exactly
  // HASH_BYTES because the comparison below reads that many.
  const Json& iterations = record.value("iterations", Json());
  if (!salt || !expected || expected->size() != HASH_BYTES || !iterations.is_number_integer() ||
      iterations.get<long long>() < 1 || iterations.get<long long>() > 100000000) {
    return false;
  }
  const Bytes actual = pbkdf2(password, *salt, iterations.get<int>());
  // Takes the same time wherever the first differing byte lies.
  return CRYPTO_memcmp(actual.data(), expected->data(), HASH_BYTES) == 0;
}

}  // namespace

AccountStore::AccountStore(std::filesystem::path file) : file_(std::move(file)), accounts_(Json::object()) {
  if (!std::filesystem::exists(file_)) return;
  try {
    const Json data = decode_json_body(read_file_bytes(file_));
    // An empty value such as {} counts as no accounts yet, not as damage.
    if (data.empty()) return;
    if (!data.is_object() || !data.contains("accounts") || !data["accounts"].is_object()) {
      throw Failure("it holds no \"accounts\" object");
    }
    accounts_ = data["accounts"];
  } catch (const Failure& failure) {
    throw Failure("cannot use the accounts file " + file_.string() + ": " + failure.what());
  }
}

AccountStore::Added AccountStore::add(const Account& account, const std::string& password) {
  {
    std::lock_guard lock(mutex_);
    if (accounts_.contains(account.username)) return Added::name_taken;
  }
  // Hashing takes a noticeable moment; other requests go on meanwhile.
  Json record = hashed_record(account, password);

  std::lock_guard lock(mutex_);
  // Checked again because two requests for one name can both pass the first check while neither
  // holds the lock.
  if (accounts_.contains(account.username)) return Added::name_taken;
  // The change goes into a copy, so a failed write throws with accounts_ untouched. The lock stays
  // held through the write; otherwise two adds could each save a file without the other's account.
  Json updated = accounts_;
  updated[account.username] = std::move(record);
  write_file_atomically(file_, dump_file_form(Json{{"accounts", updated}}), FileAccess::owner_only);
  accounts_ = std::move(updated);
  return Added::yes;
}

std::optional<Account> AccountStore::verify(const std::string& username, const std::string& password) const {
  Json record;
  {
    std::lock_guard lock(mutex_);
    if (!accounts_.contains(username)) return std::nullopt;
    // Copied under the lock so that the slow hashing below can run without it.
    record = accounts_[username];
  }
  if (!matches(record, password)) return std::nullopt;
  return Account{username, member_text(record, "display_name")};
}

}  // namespace qv::devhost
