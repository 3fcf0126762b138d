#pragma once

#include <filesystem>

#include "core/errors.h"
#include "core/json_text.h"
#include "install/site/game_swap.h"
#include "install/site/install_lock.h"
#include "install/site/install_site.h"

namespace qv::testing_support {

// Lays the build in `zip_path` out in `game_dir` as a whole install does once its download is
// checked: under the site's lock, the leftovers of an earlier run put right, staged and swapped in,
// the download folder removed afterwards on every way out. For tests that need a Game holding a
// given build. Throws what stage_and_swap throws.
inline void install_archive(const std::filesystem::path& zip_path, const std::filesystem::path& game_dir,
                            const Json& manifest) {
  const InstallSite site = install_site(game_dir);
  const auto lock = InstallLock::try_take(site.lock_file());
  if (!lock) throw Failure("another install holds the lock");
  struct Release {
    InstallLock& lock;
    ~Release() { lock.release_removing_folder(); }
  } release{*lock};
  resolve_interrupted_install(site);
  stage_and_swap(site, zip_path, manifest, nullptr, PreviousBuild::removed);
}

}  // namespace qv::testing_support
