#include "sign/ed25519.h"

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/text.h"
#include "sign/base64.h"

namespace qv {
namespace {

// The first line of a key file; the private key's 32 bytes in base64 follow on the second.
constexpr std::string_view KEY_FILE_HEADER = "quarnvale-signing-key 1\n";

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

void SigningKey::Deleter::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

bool ed25519_verify(const PublicKey& key, std::string_view message, const Signature& signature) {
  std::unique_ptr<EVP_PKEY, KeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (!pkey) return false;
  Context context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), bytes_of(message), message.size()) == 1;
}

SigningKey SigningKey::generate() {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                      EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1) {
    throw Failure("cannot make a signing key (OpenSSL refused)");
  }
  return SigningKey(key);
}

SigningKey SigningKey::load(const std::filesystem::path& path) {
  const std::string text = read_file_bytes(path, 4096);
  const auto bad = [&path] { return Failure(path_to_utf8(path) + " holds no signing key"); };
  if (!text.starts_with(KEY_FILE_HEADER)) throw bad();
  const auto seed = from_base64(trim(std::string_view(text).substr(KEY_FILE_HEADER.size())));
  if (!seed || seed->size() != 32) throw bad();
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed->data(), seed->size());
  if (key == nullptr) throw bad();
  return SigningKey(key);
}

void SigningKey::save(const std::filesystem::path& path) const {
  std::array<unsigned char, 32> seed{};
  std::size_t length = seed.size();
  if (EVP_PKEY_get_raw_private_key(key_.get(), seed.data(), &length) != 1 || length != seed.size()) {
    throw Failure("cannot read the signing key back from OpenSSL");
  }
  write_file_atomically(path, std::string(KEY_FILE_HEADER) + to_base64(seed) + "\n", FileAccess::owner_only);
}

PublicKey SigningKey::public_key() const {
  PublicKey key{};
  std::size_t length = key.size();
  if (EVP_PKEY_get_raw_public_key(key_.get(), key.data(), &length) != 1 || length != key.size()) {
    throw Failure("cannot read the public key from OpenSSL");
  }
  return key;
}

Signature SigningKey::sign(std::string_view message) const {
  Signature signature{};
  std::size_t length = signature.size();
  Context context(EVP_MD_CTX_new());
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, bytes_of(message), message.size()) != 1 ||
      length != signature.size()) {
    throw Failure("cannot sign (OpenSSL refused)");
  }
  return signature;
}

}  // namespace qv
