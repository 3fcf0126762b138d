// Any bytes as a downloaded build (its checksum checked): staged and swapped in as an install does, it
// either installs or fails with a worded Failure. Either way Game stays a folder, nothing appears
// beside it and no staging folder is left; a failed install leaves Game byte for byte as it was, and
// an installed Game holds no link that leads out of it.

#include <cstdlib>

#include "core/errors.h"
#include "fuzz_support.h"
#include "install/digest.h"
#include "install/manifest.h"
#include "support/installed_archive.h"
#include "zip_fuzz_support.h"

namespace fs = std::filesystem;
using qv::Json;
using qv::fuzzing::require;

namespace {

// The process's work folder, whose "tmp" is the system temporary location from here on, so that
// staging folders are made, and must be removed, where the checks below see them.
const fs::path& work_folder() {
  static const qv::fuzzing::WorkFolder work;
  static const bool moved = [] {
    const fs::path tmp = work.fresh() / "tmp";
    setenv("TMPDIR", tmp.c_str(), 1);
    return true;
  }();
  (void)moved;
  return work.fresh();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& base = work_folder();
  const fs::path tmp = base / "tmp";
  const fs::path zip = tmp / "build.zip";
  const fs::path app = base / "app";
  const fs::path game = app / "Game";
  fs::create_directories(tmp);
  fs::create_directories(game / "data");
  qv::fuzzing::write_bytes(zip, qv::fuzzing::bytes_of(data, size));
  qv::fuzzing::write_bytes(game / "Quarnvale.exe", "the working build");
  qv::fuzzing::write_bytes(game / "data" / "level.bin", "level");
  qv::write_local_version(game, Json{{"version", "1.0"}, {"filename", "build.zip"}});
  const auto before = qv::fuzzing::snapshot(game);
  const Json manifest = {{"version", "2.0"}, {"filename", "build.zip"}, {"sha256", qv::sha256_file(zip)}};

  bool installed = true;
  try {
    qv::testing_support::install_archive(zip, game, manifest);
  } catch (const qv::Failure&) {
    installed = false;
  }
  require(fs::is_directory(fs::symlink_status(game)), "Game stays a folder");
  require(qv::fuzzing::names_in(app) == std::set<std::string>{"Game"}, "nothing appears beside Game");
  require(qv::fuzzing::names_in(tmp) == std::set<std::string>{"build.zip"}, "no staging folder is left");
  if (!installed) {
    require(qv::fuzzing::snapshot(game) == before, "a failed install leaves Game as it was");
    return 0;
  }
  require(qv::fuzzing::links_stay_inside(game), "no link leads out of Game");
  require(qv::read_local_version(game).value("version", "") == "2.0", "the record names the new build");
  return 0;
}
