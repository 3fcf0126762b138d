#include "install/install.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "core/contained_path.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/scoped_temp_dir.h"
#include "core/text.h"
#include "install/digest.h"
#include "install/extract.h"
#include "install/manifest.h"
#include "install/update_plan.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

void report(const InstallProgress& progress_cb, const std::string& status, double fraction) {
  if (progress_cb) progress_cb(status, fraction);
}

std::string expected_digest(const Json& manifest) { return ascii_lower(trim(member_text(manifest, "sha256"))); }

// Removes everything directly inside `game_dir` except the version record; failures are ignored so
// a locked file cannot stop an update. Creates `game_dir` when it is missing.
void clear_game_dir(const fs::path& game_dir) {
  if (!fs::exists(game_dir)) {
    fs::create_directories(game_dir);
    return;
  }
  for (const auto& entry : fs::directory_iterator(game_dir)) {
    if (entry.path().filename() == LOCAL_VERSION_FILE) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

// The folder whose content goes into Game: a lone top-level folder is unwrapped (".DS_Store" files
// beside it do not count).
fs::path copy_source(const fs::path& staging) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(staging)) {
    if (entry.path().filename() != ".DS_Store") entries.push_back(entry.path());
  }
  if (entries.size() == 1 && fs::is_directory(fs::symlink_status(entries.front()))) return entries.front();
  return staging;
}

void copy_file_with_times(const fs::path& from, const fs::path& to) {
  const auto status = fs::symlink_status(from);
  if (fs::is_symlink(status)) {
    std::error_code ignored;
    fs::remove(to, ignored);
    fs::copy_symlink(from, to);
    return;
  }
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, status.permissions());
  fs::last_write_time(to, fs::last_write_time(from));
}

void copy_tree_with_times(const fs::path& from, const fs::path& to, const CancelFlag* cancel) {
  fs::create_directory(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    throw_if_cancelled(cancel);
    const auto target = to / entry.path().filename();
    if (fs::is_directory(fs::symlink_status(entry.path()))) {
      copy_tree_with_times(entry.path(), target, cancel);
    } else {
      copy_file_with_times(entry.path(), target);
    }
  }
  fs::permissions(to, fs::status(from).permissions());
  fs::last_write_time(to, fs::last_write_time(from));
}

void copy_into_game(const fs::path& source, const fs::path& game_dir, const CancelFlag* cancel) {
  for (const auto& entry : fs::directory_iterator(source)) {
    throw_if_cancelled(cancel);
    const auto target = game_dir / entry.path().filename();
    if (fs::is_directory(fs::symlink_status(entry.path()))) {
      std::error_code ignored;
      fs::remove_all(target, ignored);
      if (fs::exists(fs::symlink_status(target))) {
        throw Failure("Cannot replace " + target.string() + ": it could not be removed.");
      }
      copy_tree_with_times(entry.path(), target, cancel);
    } else {
      copy_file_with_times(entry.path(), target);
    }
  }
}

}  // namespace

fs::path install_client_from_zip(const fs::path& zip_path, const fs::path& game_dir, const Json& manifest,
                                 const InstallProgress& progress_cb, const ClientFinder& find_elsewhere,
                                 const CancelFlag* cancel) {
  report(progress_cb, "Checking download…", 0.92);
  const std::string expected = expected_digest(manifest);
  if (expected.empty()) {
    throw Failure("The published build has no checksum, so it was not installed. Ask the host to publish it again.");
  }
  if (sha256_file(zip_path) != expected) {
    throw Failure(
        "Downloaded file is damaged (checksum mismatch).\nTry Download / Update again. If it keeps failing, tell the "
        "host.");
  }
  report(progress_cb, "Installing game files…", 0.95);

  {
    const ScopedTempDir staging("qvl-extract-");
    safe_extract_zip(zip_path, staging.path(), cancel);
    throw_if_cancelled(cancel);
    clear_game_dir(game_dir);
    copy_into_game(copy_source(staging.path()), game_dir, cancel);
  }

  write_local_version(game_dir, manifest);

  const std::string relative = install_relative_client(manifest);
  if (const auto client = resolve_inside(game_dir, relative); client && fs::exists(*client)) return *client;
  if (find_elsewhere) {
    if (const std::string found = find_elsewhere(); !found.empty()) return found;
  }
  throw Failure("Install finished, but could not find " + relative +
                " in Game\\.\nAsk the host to check the published zip.");
}

}  // namespace qv
