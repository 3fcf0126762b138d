#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string_view>

struct evp_pkey_st;

namespace qv {

using PublicKey = std::array<unsigned char, 32>;
using Signature = std::array<unsigned char, 64>;

// Whether `signature` is `key`'s Ed25519 signature of `message`. False for any key OpenSSL refuses.
bool ed25519_verify(const PublicKey& key, std::string_view message, const Signature& signature);

// An Ed25519 key pair, for the host that signs what it publishes.
class SigningKey {
 public:
  // A new key pair from the system's random source. Throws Failure when OpenSSL cannot make one.
  static SigningKey generate();
  // The key pair kept in `path` by save(). Throws Failure for a file that cannot be read or holds
  // no such key.
  static SigningKey load(const std::filesystem::path& path);

  // Writes the private key to `path` atomically, readable by its owner only. Throws Failure.
  void save(const std::filesystem::path& path) const;

  PublicKey public_key() const;
  Signature sign(std::string_view message) const;

 private:
  struct Deleter {
    void operator()(evp_pkey_st* key) const;
  };
  explicit SigningKey(evp_pkey_st* key) : key_(key) {}
  std::unique_ptr<evp_pkey_st, Deleter> key_;
};

}  // namespace qv
