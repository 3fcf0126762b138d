#include <openssl/evp.h>

#include <memory>
#include <span>

#include "core/errors.h"
#include "core/hex.h"
#include "install/digest.h"

namespace qv {
namespace {

[[noreturn]] void digest_unavailable() { throw Failure("Cannot compute SHA-256: the digest is unavailable"); }

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using ContextPointer = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

}  // namespace

struct Sha256::Context {
  ContextPointer running{EVP_MD_CTX_new()};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (!context_->running) digest_unavailable();
  reset();
}

Sha256::~Sha256() = default;

void Sha256::reset() {
  if (EVP_DigestInit_ex(context_->running.get(), EVP_sha256(), nullptr) != 1) digest_unavailable();
}

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty() && EVP_DigestUpdate(context_->running.get(), bytes.data(), bytes.size()) != 1)
    digest_unavailable();
}

std::string Sha256::hex_digest() const {
  // Finishing consumes a context, so a copy is finished and the running one can go on.
  const ContextPointer copy(EVP_MD_CTX_new());
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_->running.get()) != 1) digest_unavailable();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(copy.get(), digest, &length) != 1) digest_unavailable();

  return to_hex(std::span<const unsigned char>(digest, length));
}

}  // namespace qv
