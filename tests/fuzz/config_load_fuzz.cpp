// Any bytes as config.json: load_config never fails and never loses the file (it is read as it is,
// or set aside whole), its record starts with the twelve keys in their order, and what a save
// writes loads back as the same record.

#include <fstream>
#include <iterator>
#include <vector>

#include "core/config.h"
#include "core/errors.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;
using qv::Json;
using qv::fuzzing::require;

namespace {

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool kept_somewhere(const fs::path& folder, std::string_view bytes) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("config.json") && read_bytes(entry.path()) == bytes) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qv::fuzzing::WorkFolder work;
  const fs::path& folder = work.fresh();
  const std::string_view bytes = qv::fuzzing::bytes_of(data, size);
  const fs::path path = folder / "config.json";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<qv::ConfigNotice> notices;
  const Json record = qv::load_config(path, &notices, folder / "no-seed.json");
  require(record.is_object(), "the record is an object");
  const Json defaults = qv::default_config();
  auto key = record.items().begin();
  for (const auto& item : defaults.items()) {
    require(key != record.items().end() && key.key() == item.key(), "the twelve keys come first, in order");
    ++key;
  }
  require(kept_somewhere(folder, bytes), "the file's bytes are still there, in place or set aside");

  try {
    qv::save_config(folder / "saved.json", record);
  } catch (const qv::Failure&) {
    return 0;
  }
  require(qv::load_config(folder / "saved.json", nullptr, folder / "no-seed.json") == record,
          "a saved record loads back unchanged");
  return 0;
}
