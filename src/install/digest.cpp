#include "install/digest.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>

#include "core/c_file.h"
#include "core/errors.h"
#include "core/path_text.h"

namespace qv {
namespace {

[[noreturn]] void fail_reading(const std::filesystem::path& path, int error_number) {
  throw Failure("Cannot read " + path_to_utf8(path) + ": " + std::generic_category().message(error_number));
}

}  // namespace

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

std::string sha256_text(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex_digest();
}

std::string sha256_file(const std::filesystem::path& path, std::size_t chunk, const CancelFlag* cancel) {
  Sha256 digest;
  feed_file(
      path, [&](std::string_view bytes) { digest.update(bytes); }, -1, chunk, cancel);
  return digest.hex_digest();
}

}  // namespace qv
