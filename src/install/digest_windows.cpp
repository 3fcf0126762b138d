#include <windows.h>
// After windows.h, which it builds on.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <span>

#include "core/errors.h"
#include "core/hex.h"
#include "install/digest.h"

namespace qv {
namespace {

[[noreturn]] void digest_unavailable() { throw Failure("Cannot compute SHA-256: the digest is unavailable"); }

// The SHA-256 provider, opened once for the process: opening one is slow, and a provider's handle
// may be shared by every thread's hashes.
BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{};
    return handle;
  }();
  if (provider == nullptr) digest_unavailable();
  return provider;
}

// A hash object; the system keeps its memory (nullptr, 0).
class Hash {
 public:
  Hash() = default;
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  ~Hash() { close(); }

  void open() {
    close();
    if (!BCRYPT_SUCCESS(BCryptCreateHash(sha256_provider(), &handle_, nullptr, 0, nullptr, 0, 0))) {
      handle_ = nullptr;
      digest_unavailable();
    }
  }
  void duplicate(const Hash& from) {
    close();
    if (!BCRYPT_SUCCESS(BCryptDuplicateHash(from.handle_, &handle_, nullptr, 0, 0))) {
      handle_ = nullptr;
      digest_unavailable();
    }
  }
  BCRYPT_HASH_HANDLE get() const { return handle_; }

 private:
  void close() {
    if (handle_ != nullptr) BCryptDestroyHash(handle_);
    handle_ = nullptr;
  }

  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

constexpr ULONG DIGEST_SIZE = 32;

}  // namespace

struct Sha256::Context {
  Hash running;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { reset(); }

Sha256::~Sha256() = default;

void Sha256::reset() { context_->running.open(); }

void Sha256::update(std::string_view bytes) {
  // BCryptHashData takes at most a ULONG's worth of bytes at a time, and a pointer it does not write
  // through.
  while (!bytes.empty()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size(), 1U << 30);
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (!BCRYPT_SUCCESS(BCryptHashData(context_->running.get(), data, static_cast<ULONG>(piece), 0)))
      digest_unavailable();
    bytes.remove_prefix(piece);
  }
}

std::string Sha256::hex_digest() const {
  // Finishing ends a hash, so a duplicate is finished and the running one can go on.
  Hash copy;
  copy.duplicate(context_->running);
  std::array<unsigned char, DIGEST_SIZE> digest{};
  if (!BCRYPT_SUCCESS(BCryptFinishHash(copy.get(), digest.data(), DIGEST_SIZE, 0))) digest_unavailable();
  return to_hex(std::span<const unsigned char>(digest));
}

}  // namespace qv
