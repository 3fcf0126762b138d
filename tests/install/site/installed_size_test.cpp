#include "install/site/installed_size.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>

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

constexpr DownloadLimits kQuick{.stall = 2s};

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
      {"the directory in the last MiB", small.bytes, true, 0, small.unpacked, 1},
      {"a directory larger than the last MiB", many.bytes, true, 0, many.unpacked, 2},
      {"a host that ignores ranges: the stated size", small.bytes, false, 1234567, 1234567, 1},
      {"a host that ignores ranges, nothing stated: the announced size", small.bytes, false, 0, size_of(small), 1},
      {"not a ZIP at all: the archive's size", std::string(300000, 'z'), true, 0, 300000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveServer server(c.body);
    if (!c.ranges) server.ignore_ranges();
    EXPECT_EQ(installed_size(server.url(), c.stated, kQuick, nullptr), c.expected);
    EXPECT_EQ(server.requests(), c.requests);
  }
  EXPECT_EQ(installed_size(testing_support::refused_url("/build.zip"), 1234, kQuick, nullptr), 1234);
  EXPECT_EQ(installed_size(testing_support::refused_url("/build.zip"), 0, kQuick, nullptr), 0);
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
    testing_support::TestServer server([&](httplib::Server& http) {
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
    EXPECT_EQ(installed_size(server.url("/build.zip"), 0, kQuick, nullptr), static_cast<std::int64_t>(body.size()));
    std::lock_guard lock(mutex);
    EXPECT_EQ(ranges, std::vector<std::string>{"bytes=-1048576"});
  }
}

}  // namespace
}  // namespace qv
