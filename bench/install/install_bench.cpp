// Hand-run benchmark of the install primitives; run_install_bench.sh drives it side by side with
// curl, sha256sum and bsdtar. Each command prints its wall time; peak memory is measured outside.
#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "install/digest.h"
#include "install/download.h"
#include "install/extract.h"

namespace {

// Writes a deflate ZIP of `entries` files of `entry_mib` MiB each of incompressible bytes, like the
// packed assets that make up most of a game build.
void make_archive(const std::string& path, int entries, int entry_mib) {
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  archive_write_set_options(writer, "zip:compression=deflate,zip:compression-level=1");
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) throw std::runtime_error(path);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  for (int i = 0; i < entries; ++i) {
    archive_entry* entry = archive_entry_new();
    const std::string name = "Game/Content/Paks/pak" + std::to_string(i) + ".pak";
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(entry_mib) << 20);
    archive_write_header(writer, entry);
    for (int mib = 0; mib < entry_mib; ++mib) {
      for (auto& word : block) word = random();
      archive_write_data(writer, block.data(), block.size() * sizeof(block[0]));
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    std::fprintf(stderr,
                 "usage: install_bench make-archive ZIP ENTRIES ENTRY_MIB | download URL DEST | sha256 FILE | "
                 "extract ZIP DEST\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    if (args[0] == "make-archive" && args.size() == 4) {
      make_archive(args[1], std::stoi(args[2]), std::stoi(args[3]));
    } else if (args[0] == "download" && args.size() == 3) {
      qv::download_file(args[1], args[2], {}, 600.0);
    } else if (args[0] == "sha256") {
      std::printf("%s\n", qv::sha256_file(args[1]).c_str());
    } else if (args[0] == "extract" && args.size() == 3) {
      qv::safe_extract_zip(args[1], args[2]);
    } else {
      std::fprintf(stderr, "unknown command\n");
      return 2;
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "failed: %s\n", failure.what());
    return 1;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, "%s: %.3f s\n", args[0].c_str(), elapsed.count());
  return 0;
}
