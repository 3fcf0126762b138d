// Any bytes as the delta from a small index: apply_index_delta either refuses them with a Failure
// or makes a text laid out as an index, a row to a line, within the bound of an index.

#include "core/errors.h"
#include "fuzz_support.h"
#include "install/digest.h"
#include "install/index/file_index.h"
#include "install/index/index_delta.h"

using qv::fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string old_text = qv::index_to_text({
      {.path = "Data", .kind = qv::IndexEntry::Kind::folder},
      {.path = "Data/a.txt", .size = 1, .sha256 = std::string(64, 'a'), .header_offset = 0, .fetch_length = 40},
      {.path = "Data/b.txt", .size = 1, .sha256 = std::string(64, 'b'), .header_offset = 40, .fetch_length = 40},
  });
  static const std::string old_sha256 = qv::sha256_text(old_text);
  std::string text;
  try {
    text = qv::apply_index_delta(old_text, old_sha256, qv::fuzzing::bytes_of(data, size));
  } catch (const qv::Failure&) {
    return 0;
  }
  require(static_cast<std::int64_t>(text.size()) <= qv::MAX_INDEX_BYTES, "the index made is within its bound");
  require(qv::index_text_rows(text).has_value(), "the index made is laid out a row to a line");
  return 0;
}
