// Hand-run benchmark of the install primitives; run_install_bench.sh drives it side by side with
// curl, sha256sum and bsdtar. Each command prints its wall time; peak memory is measured outside.
#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/local_time.h"
#include "install/archive/extract.h"
#include "install/digest.h"
#include "install/download/archive_download.h"
#include "install/index/file_index.h"
#include "install/install.h"
#include "install/record/verify_install.h"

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

// Writes a deflate ZIP shaped like a published game build of about `scale` GiB: one top folder
// holding 32 × `scale` packed files of 20-40 MiB of incompressible bytes and 2,000 × `scale` small
// text files. Each file's bytes come from a seed of its own, so the build "patched" can differ from
// the plain one in chosen files only: about 1 % of its bytes (one pack in 64 replaced, 1 % of the
// text files changed, as many added and as many removed).
void make_build(const std::string& path, int scale, bool patched) {
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  archive_write_set_options(writer, "zip:compression=deflate,zip:compression-level=1");
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) throw std::runtime_error(path);
  const auto add = [&](const std::string& name, std::int64_t size, const std::function<void(std::int64_t)>& write) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_mtime(entry, 1700000000, 0);
    archive_entry_set_size(entry, size);
    archive_write_header(writer, entry);
    write(size);
    archive_entry_free(entry);
  };
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  const int packs = 32 * scale;
  for (int i = 0; i < packs; ++i) {
    std::mt19937_64 random(static_cast<std::uint64_t>(i));
    const std::int64_t mib = 20 + static_cast<std::int64_t>(random() % 21);
    if (patched && i % 64 == 7) random.seed(1000000 + static_cast<std::uint64_t>(i));
    add("Quarnvale/Content/Paks/pak" + std::to_string(i) + ".pak", mib << 20, [&](std::int64_t) {
      for (std::int64_t m = 0; m < mib; ++m) {
        for (auto& word : block) word = random();
        archive_write_data(writer, block.data(), block.size() * sizeof(block[0]));
      }
    });
  }
  const int texts = 2000 * scale;
  for (int i = 0; i < texts + (patched ? texts / 100 : 0); ++i) {
    if (patched && i % 100 == 1) continue;  // removed
    std::mt19937_64 random(static_cast<std::uint64_t>(i) + (patched && i % 100 == 2 ? 5000000 : 0));
    std::string text;
    for (int line = 0; line < 20 + i % 60; ++line)
      text += "setting_" + std::to_string(line) + " = " + std::to_string(random() % 100000) + "\n";
    add("Quarnvale/Config/" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".ini",
        static_cast<std::int64_t>(text.size()),
        [&](std::int64_t) { archive_write_data(writer, text.data(), text.size()); });
  }
  add("Quarnvale/Quarnvale.exe", 5, [&](std::int64_t) { archive_write_data(writer, "game\n", 5); });
  archive_write_close(writer);
  archive_write_free(writer);
}

}  // namespace

int main(int argc, char** argv) {
  qv::read_time_zone_once();  // as the launcher does at start
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    std::fprintf(stderr,
                 "usage: install_bench make-archive ZIP ENTRIES ENTRY_MIB | make-build ZIP [GIB [patched]] | "
                 "download URL DEST | install URL GAME_DIR SHA256 | update URL GAME_DIR MANIFEST | sha256 FILE | "
                 "extract ZIP DEST | verify GAME_DIR\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    if (args[0] == "make-archive" && args.size() == 4) {
      make_archive(args[1], std::stoi(args[2]), std::stoi(args[3]));
    } else if (args[0] == "download" && args.size() == 3) {
      // The download players run: resumable, bounded, hashed as the bytes arrive.
      std::printf("%s\n", qv::download_archive(args[1], args[2], "", {}, {.stall = std::chrono::minutes(10)}).c_str());
    } else if (args[0] == "make-build" && args.size() >= 2 && args.size() <= 4) {
      make_build(args[1], args.size() > 2 ? std::stoi(args[2]) : 1, args.size() > 3 && args[3] == "patched");
    } else if (args[0] == "install" && args.size() == 4) {
      // The launcher's whole install, from the request to the build in place of Game.
      const qv::Json manifest = {{"filename", "build.zip"}, {"version", "1"}, {"sha256", args[3]}};
      qv::install_build({.manifest = manifest, .archive_url = args[1], .game_dir = args[2]});
    } else if (args[0] == "update" && args.size() == 4) {
      // An install as the flow makes it, from a manifest that may name the build's file index
      // (served beside the archive): an update fetches only what changed.
      const qv::Json manifest = qv::decode_json_body(qv::read_file_bytes(args[3]));
      const std::string index = qv::member_text(manifest, qv::INDEX_FILENAME_KEY);
      const std::string folder = args[1].substr(0, args[1].rfind('/') + 1);
      qv::install_build({.manifest = manifest,
                         .archive_url = args[1],
                         .index_url = index.empty() ? "" : folder + index,
                         .game_dir = args[2]});
    } else if (args[0] == "verify" && args.size() == 2) {
      const qv::VerifyResult result = qv::verify_install(args[1]);
      std::printf("%s\n", qv::verify_summary(result).c_str());
      if (!result.whole()) return 1;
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
