#include "install/digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>

#include "core/c_file.h"
#include "core/errors.h"
#include "core/hex.h"
#include "core/path_text.h"

namespace qv {
namespace {

[[noreturn]] void fail_reading(const std::filesystem::path& path, int error_number) {
  throw Failure("Cannot read " + path_to_utf8(path) + ": " + std::generic_category().message(error_number));
}

[[noreturn]] void digest_unavailable() { throw Failure("Cannot compute SHA-256: the digest is unavailable"); }

}  // namespace

void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_) digest_unavailable();
  reset();
}

Sha256::~Sha256() = default;

void Sha256::reset() {
  if (EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) digest_unavailable();
}

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty() && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) digest_unavailable();
}

std::string Sha256::hex_digest() const {
  // Finishing consumes a context, so a copy is finished and the running one can go on.
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> copy(EVP_MD_CTX_new());
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_.get()) != 1) digest_unavailable();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(copy.get(), digest, &length) != 1) digest_unavailable();

  return to_hex(std::span<const unsigned char>(digest, length));
}

void feed_file(const std::filesystem::path& path, const std::function<void(std::string_view)>& feed,
               std::int64_t length, std::size_t chunk, const CancelFlag* cancel) {
  const CFile file = open_c_file(path, "rb");
  if (!file) fail_reading(path, errno);
  // Left uninitialised: a check of many small files would otherwise clear a whole block for each.
  const std::size_t block_size = std::max<std::size_t>(chunk, 1);
  const auto block = std::make_unique_for_overwrite<char[]>(block_size);
  std::uint64_t left = length < 0 ? UINT64_MAX : static_cast<std::uint64_t>(length);
  while (left > 0) {
    throw_if_cancelled(cancel);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, left));
    const std::size_t count = std::fread(block.get(), 1, wanted, file.get());
    if (count < wanted && std::ferror(file.get())) fail_reading(path, errno);
    feed(std::string_view(block.get(), count));
    left -= count;
    if (count < wanted) break;  // the end of the file
  }
  if (length >= 0 && left > 0)
    throw Failure("Cannot read " + path_to_utf8(path) + ": the file is shorter than expected");
}

std::string sha256_file(const std::filesystem::path& path, std::size_t chunk, const CancelFlag* cancel) {
  Sha256 digest;
  feed_file(
      path, [&](std::string_view bytes) { digest.update(bytes); }, -1, chunk, cancel);
  return digest.hex_digest();
}

}  // namespace qv
