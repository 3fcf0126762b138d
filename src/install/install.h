#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/cancel.h"
#include "core/json_text.h"

namespace qv {

using InstallProgress = std::function<void(const std::string& status, double fraction)>;

// Finds the client somewhere else when it is not where the manifest says; "" when nowhere.
using ClientFinder = std::function<std::string()>;

// Turns a downloaded archive into the content of `game_dir` and returns the client's path.
//
// The archive is checked against the manifest's sha256 and extracted into a staging folder before
// `game_dir` is touched, so a damaged or hostile archive leaves the working install as it was. Only
// then is `game_dir` cleared (sparing "installed_version.json") and filled from the archive, a lone
// top-level folder unwrapped, and the version record rewritten from the manifest. The client is the
// manifest's `exe_relative` inside `game_dir` when it is there, else what `find_elsewhere` returns.
std::filesystem::path install_client_from_zip(const std::filesystem::path& zip_path,
                                              const std::filesystem::path& game_dir, const Json& manifest,
                                              const InstallProgress& progress_cb, const ClientFinder& find_elsewhere,
                                              const CancelFlag* cancel = nullptr);

}  // namespace qv
