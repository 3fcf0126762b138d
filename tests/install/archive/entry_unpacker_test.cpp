#include "install/archive/entry_unpacker.h"

#include <gtest/gtest.h>

#include <random>

#include "core/errors.h"
#include "install/archive/central_directory.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_zip;

// One entry of an archive: its record's bytes, from the local header to the next header.
struct Record {
  DirectoryRecord directory;
  std::string bytes;
};

std::vector<Record> records_of(const std::vector<testing_support::ZipEntry>& entries, const std::string& options) {
  TempDir dir;
  write_zip(dir / "a.zip", entries, options);
  const std::string archive = read_file(dir / "a.zip");
  const CentralDirectory directory = read_central_directory(dir / "a.zip");
  std::vector<Record> records;
  for (std::size_t i = 0; i < directory.records.size(); ++i) {
    const auto& record = directory.records[i];
    const std::uint64_t end =
        i + 1 < directory.records.size() ? directory.records[i + 1].header_offset : directory.offset;
    records.push_back({record, archive.substr(record.header_offset, end - record.header_offset)});
  }
  return records;
}

std::string unpack(const Record& record, std::size_t piece, std::string_view trailing = {}) {
  std::string out;
  EntryUnpacker unpacker(record.directory.method, static_cast<std::int64_t>(record.directory.compressed_size),
                         static_cast<std::int64_t>(record.directory.size), [&](std::string_view b) { out.append(b); });
  const std::string bytes = record.bytes + std::string(trailing);
  for (std::size_t at = 0; at < bytes.size(); at += piece) unpacker.feed(std::string_view(bytes).substr(at, piece));
  unpacker.finish();
  return out;
}

std::string noise(std::size_t size) {
  std::mt19937 random(5);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// However the bytes arrive, one at a time or all at once, the entry unpacks to its content, and
// whatever follows its data is ignored.
TEST(EntryUnpacker, UnpacksStoredAndDeflatedEntriesInAnyPieces) {
  const std::vector<testing_support::ZipEntry> entries = {
      {"empty", ""}, {"small", "hello"}, {"repeated", std::string(200000, 'r')}, {"noise", noise(70000)}};
  for (const char* options : {"zip:compression=store", "zip:compression=deflate"}) {
    const auto records = records_of(entries, options);
    ASSERT_EQ(records.size(), entries.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, records[i].bytes.size() + 1}) {
        if (piece == 1 && records[i].bytes.size() > 5000) continue;
        EXPECT_EQ(unpack(records[i], piece, "PK\x07\x08 trailing"), entries[i].data)
            << options << " " << entries[i].name << " in pieces of " << piece;
      }
    }
  }
}

TEST(EntryUnpacker, RefusesWhatIsNotTheEntry) {
  const auto stored = records_of({{"a", "content"}}, "zip:compression=store").front();
  const auto deflated = records_of({{"a", std::string(10000, 'x')}}, "zip:compression=deflate").front();
  const auto cut = [](Record record, std::size_t keep) {
    record.bytes.resize(keep);
    return record;
  };
  const auto with_size = [](Record record, std::uint64_t size) {
    record.directory.size = size;
    return record;
  };
  Record not_a_header = stored;
  not_a_header.bytes[0] = 'X';
  Record damaged = deflated;
  for (std::size_t i = 40; i < damaged.bytes.size(); ++i) damaged.bytes[i] = '\xff';
  const std::vector<std::pair<const char*, Record>> cases = {
      {"no local header", not_a_header},
      {"cut inside the header", cut(stored, 10)},
      {"cut inside the data", cut(stored, stored.bytes.find("content") + 3)},
      {"deflate data cut short", cut(deflated, deflated.bytes.size() / 2)},
      {"data that does not inflate", damaged},
      {"more content than the directory says", with_size(deflated, 9999)},
      {"less content than the directory says", with_size(deflated, 10001)},
  };
  for (const auto& [why, record] : cases) EXPECT_THROW(unpack(record, 4096), Failure) << why;
  EXPECT_THROW(EntryUnpacker(12, 10, 10, [](std::string_view) {}), Failure) << "bzip2";
}

}  // namespace
}  // namespace qv
