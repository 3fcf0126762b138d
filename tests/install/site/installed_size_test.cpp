#include "install/site/installed_size.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <random>

#include "core/errors.h"
#include "install/site/disk_space.h"
#include "support/archive_server.h"
#include "support/refused_port.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/zip_builder.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing_support::ArchiveServer;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::ZipEntry;

constexpr DownloadLimits QUICK{.stall = 2s};

struct Archive {
  std::string bytes;
  std::int64_t unpacked = 0;
};

// A ZIP of `count` files of `size` bytes each, with names of 100 characters.
Archive zip_of(int count, std::size_t size) {
  TempDir dir;
  std::vector<ZipEntry> entries;
  Archive archive;
  std::mt19937 bytes(7);
  for (int i = 0; i < count; ++i) {
    std::string name = "Content/" + std::to_string(i) + "_";
    name.resize(100, 'x');
    std::string data(size, '\0');
    for (char& byte : data) byte = static_cast<char>(bytes());  // incompressible
    entries.push_back({name, data});
    archive.unpacked += static_cast<std::int64_t>(size);
  }
  testing_support::write_zip(dir / "build.zip", entries);
  archive.bytes = read_file(dir / "build.zip");
  return archive;
}

TEST(InstalledSize, ComesFromTheDirectoryWhereTheHostServesRangesElseFromTheArchivesSize) {
  const Archive small = zip_of(3, 400000);
  // About 1.7 MB of directory: more than the first request brings.
  const Archive many = zip_of(12000, 10);
  const auto size_of = [](const Archive& archive) { return static_cast<std::int64_t>(archive.bytes.size()); };
  struct Case {
    const char* what;
    std::string body;
    bool ranges;
    std::int64_t stated;
    std::int64_t expected;
    int requests;
  };
  const std::vector<Case> cases = {
      {"the directory in the last MiB", small.bytes, true, 0, room_for_files(small.unpacked, 3), 1},
      {"a directory larger than the last MiB", many.bytes, true, 0, room_for_files(many.unpacked, 12000), 2},
      {"a host that ignores ranges: the stated size", small.bytes, false, 1234567, 1234567, 1},
      {"a host that ignores ranges, nothing stated: the announced size", small.bytes, false, 0, size_of(small), 1},
      {"not a ZIP at all: the archive's size", std::string(300000, 'z'), true, 0, 300000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveServer server(c.body);
    if (!c.ranges) server.ignore_ranges();
    EXPECT_EQ(installed_size(server.url(), c.stated, QUICK, nullptr), c.expected);
    EXPECT_EQ(server.requests(), c.requests);
  }
  EXPECT_EQ(installed_size(testing_support::refused_url("/build.zip"), 1234, QUICK, nullptr), 1234);
  EXPECT_EQ(installed_size(testing_support::refused_url("/build.zip"), 0, QUICK, nullptr), 0);
}

// An end record that gives an empty directory before the last MiB: nothing more is asked of the
// host, never a range that ends before it begins or one that wraps past the largest number.
TEST(InstalledSize, AnEmptyDirectoryIsNotAskedFor) {
  for (const std::uint32_t directory_offset : {0u, 1u << 20}) {
    SCOPED_TRACE(directory_offset);
    std::string body(3 << 20, 'z');
    body += std::string("PK\x05\x06", 4) + std::string(12, '\0');
    for (int byte = 0; byte < 4; ++byte) body += static_cast<char>(directory_offset >> (8 * byte) & 0xFF);
    body += std::string(2, '\0');
    std::mutex mutex;
    std::vector<std::string> ranges;
    auto server = std::make_unique<testing_support::TestServer>([&](httplib::Server& http) {
      // Every request, also one httplib refuses by itself for its range.
      http.set_logger([&](const httplib::Request& req, const httplib::Response&) {
        std::lock_guard lock(mutex);
        ranges.push_back(req.get_header_value("Range"));
      });
      http.Get("/build.zip", [&](const httplib::Request&, httplib::Response& res) {
        const std::size_t from = body.size() - (1 << 20);
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                                            std::to_string(body.size()));
        res.set_content(body.substr(from), "application/zip");
      });
    });
    EXPECT_EQ(installed_size(server->url("/build.zip"), 0, QUICK, nullptr), static_cast<std::int64_t>(body.size()));
    server.reset();  // every request it took is logged once it has stopped
    std::lock_guard lock(mutex);
    EXPECT_EQ(ranges, std::vector<std::string>{"bytes=-1048576"});
  }
}

// An archive's tail, as a record of each of `entries` (method, compressed size, size) after
// `before` bytes of data, then the end record.
std::string forged_archive(std::size_t before, const std::vector<std::array<std::uint32_t, 3>>& entries) {
  const auto little = [](std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
  };
  std::string directory;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [method, compressed, size] = entries[i];
    const std::string name = "f" + std::to_string(i);
    directory += std::string("PK\x01\x02", 4) + little(20, 2) + little(20, 2) + little(0, 2) + little(method, 2) +
                 little(0, 4) + little(0, 4) + little(compressed, 4) + little(size, 4) + little(name.size(), 2) +
                 little(0, 2) + little(0, 2) + little(0, 2) + little(0, 2) + little(0, 4) + little(0, 4) + name;
  }
  return std::string(before, 'z') + directory + std::string("PK\x05\x06", 4) + little(0, 4) +
         little(entries.size(), 2) + little(entries.size(), 2) + little(directory.size(), 4) + little(before, 4) +
         little(0, 2);
}

// The archive's tail comes unsigned, on the way: a directory that claims more than an archive of the
// size the manifest states can unpack to is damage, never a want of room. Deflate unpacks to at most
// 1032 bytes a byte, a stored entry to its own bytes, and the entries' data lie apart in the archive.
TEST(InstalledSize, ADirectoryClaimingMoreThanTheArchiveHoldsIsDamage) {
  constexpr std::uint32_t STORED = 0;
  constexpr std::uint32_t DEFLATED = 8;
  constexpr std::uint32_t BZIP2 = 12;
  constexpr std::uint32_t FOUR_GIB = 0xFFFFFFFE;
  struct Case {
    const char* what;
    std::vector<std::array<std::uint32_t, 3>> entries;
    std::int64_t expected;  // -1: refused as damaged
  };
  const std::vector<Case> cases = {
      {"deflate at its utmost", {{DEFLATED, 1000, 1032000}, {STORED, 5000, 5000}}, room_for_files(1037000, 2)},
      {"bzip2 far beyond deflate", {{BZIP2, 1000, 100000000}}, room_for_files(100000000, 1)},
      {"deflate beyond its ratio", {{DEFLATED, 1000, 1032001}}, -1},
      {"a stored entry larger than its bytes", {{STORED, 1000, 1001}}, -1},
      {"entries of 4 GiB from a few bytes each",
       std::vector<std::array<std::uint32_t, 3>>(2000, {DEFLATED, 64, FOUR_GIB}), -1},
      {"data larger than the archive", {{DEFLATED, 1500000, 1500000}, {STORED, 1500000, 1500000}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body = forged_archive(2 << 20, c.entries);
    ArchiveServer server(body);
    const auto size = static_cast<std::int64_t>(body.size());
    if (c.expected >= 0) {
      EXPECT_EQ(installed_size(server.url(), size, QUICK, nullptr), c.expected);
      continue;
    }
    try {
      installed_size(server.url(), size, QUICK, nullptr);
      ADD_FAILURE() << "taken for a build";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::damaged_download);
      EXPECT_EQ(std::string(failure.what()),
                "The build's archive came damaged: its list of files claims more than an archive of 2.0 MB can unpack "
                "to.\nTry Download / Update again. If it keeps failing, tell the host.");
    }
  }
}

}  // namespace
}  // namespace qv
