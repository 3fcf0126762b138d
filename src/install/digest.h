#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/cancel.h"

namespace qv {

// A SHA-256 digest fed piece by piece, so a download can be hashed as its bytes arrive. OpenSSL's
// libcrypto computes it (digest_openssl.cpp), on Windows the system's CNG (digest_windows.cpp).
// Throws Failure when the system cannot give the digest.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // Starts over as if nothing had been fed.
  void reset();
  // The digest of everything fed so far, as 64 lower-case hexadecimal digits; feeding may go on.
  std::string hex_digest() const;

 private:
  struct Context;  // the library's running digest
  std::unique_ptr<Context> context_;
};

// Hands the first `length` bytes of the file (all of it when `length` is negative) to `feed`,
// `chunk` bytes at a time so memory stays bounded, looking at `cancel` before each, so a large file
// is not read to its end once asked to stop. Throws Failure with the system's message when the file
// cannot be opened or read, or holds fewer than `length` bytes; Cancelled when asked.
void feed_file(const std::filesystem::path& path, const std::function<void(std::string_view)>& feed,
               std::int64_t length = -1, std::size_t chunk = 1048576, const CancelFlag* cancel = nullptr);

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_text(std::string_view bytes);

// The SHA-256 digest of the file's bytes as 64 lower-case hexadecimal digits, read as feed_file
// reads. Throws Failure with the system's message when the file cannot be opened or read, Cancelled
// when asked.
std::string sha256_file(const std::filesystem::path& path, std::size_t chunk = 1048576,
                        const CancelFlag* cancel = nullptr);

}  // namespace qv
