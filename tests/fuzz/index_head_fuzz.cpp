// Any bytes as the head of a build's file index: head_from_json either refuses them with a Failure
// or gives parts that lie end to end over the parts file, each within the bounds, and reads back the same
// from the text the publisher would write for them.

#include "core/errors.h"
#include "fuzz_support.h"
#include "install/index/index_head.h"

using qv::fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::int64_t LARGEST_INDEX = 1 << 20;
  qv::IndexHead head;
  try {
    head = qv::head_from_json(qv::fuzzing::bytes_of(data, size), LARGEST_INDEX);
  } catch (const qv::Failure&) {
    return 0;
  }
  require(head.parts_size >= 0 && head.parts_size <= LARGEST_INDEX, "the parts are within their bound");
  require(head.parts.size() <= qv::MAX_INDEX_PARTS, "the count of parts is within its bound");
  std::int64_t next = 0;
  for (const qv::IndexPart& part : head.parts) {
    require(part.offset == next, "each part begins where the one before ends");
    require(part.length > 0 && part.length <= qv::MAX_INDEX_PART_BYTES, "each part's length is within bounds");
    require(part.sha256.size() == 64, "each part has a digest");
    require(part.base >= 0 && part.lines >= 0 && part.lines <= part.length, "each part's base and lines are in range");
    next += part.length;
  }
  require(next == head.parts_size, "the parts cover the parts file");
  require(qv::is_parts_file_name(head.parts_file), "the parts file is a plain name");
  require(qv::head_from_json(qv::head_to_text(head), LARGEST_INDEX) == head, "the head reads back as written");
  return 0;
}
