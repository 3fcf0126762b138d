// Any bytes as installed_version.json: read_local_version never fails, gives an object, and gives
// the file's own object whenever the file holds one.

#include <fstream>

#include "core/errors.h"
#include "fuzz_support.h"
#include "install/manifest.h"

namespace fs = std::filesystem;
using qv::Json;
using qv::fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qv::fuzzing::WorkFolder work;
  const fs::path& game = work.fresh();
  const std::string_view bytes = qv::fuzzing::bytes_of(data, size);
  {
    std::ofstream out(game / "installed_version.json", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  const Json record = qv::read_local_version(game);
  require(record.is_object(), "the record is an object");
  try {
    const Json held = qv::decode_json_body(bytes);
    require(record == (held.is_object() ? held : Json::object()), "a file holding an object gives that object");
  } catch (const qv::Failure&) {
    require(record.empty(), "a damaged file gives an empty record");
  }
  return 0;
}
