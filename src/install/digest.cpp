#include "install/digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "core/hex.h"

namespace qv {
namespace {

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

[[noreturn]] void fail_reading(const std::filesystem::path& path, int error_number) {
  throw Failure("Cannot read " + path.string() + ": " + std::generic_category().message(error_number));
}

}  // namespace

std::string sha256_file(const std::filesystem::path& path, std::size_t chunk) {
  std::ifstream file(path, std::ios::binary);
  if (!file) fail_reading(path, errno);

  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw Failure("Cannot compute SHA-256: the digest is unavailable");
  }
  std::vector<char> block(std::max<std::size_t>(chunk, 1));
  while (file) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto count = static_cast<std::size_t>(file.gcount());
    if (count > 0) EVP_DigestUpdate(context.get(), block.data(), count);
  }
  if (file.bad()) fail_reading(path, errno);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);

  return to_hex(std::span<const unsigned char>(digest, length));
}

}  // namespace qv
