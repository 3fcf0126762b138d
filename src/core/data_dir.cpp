#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "core/errors.h"
#include "core/path_text.h"
#include "core/paths.h"

namespace qv {
namespace {

// Whether a new file can be made in `folder`: the only sure test, since permission bits, access
// lists, read-only mounts and a root user all answer the question differently.
bool can_create_files_in(const std::filesystem::path& folder) {
  std::random_device random;
  const auto probe = folder / (".quarnvale-write-test-" + std::to_string(random()));
  bool created = false;
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    created = static_cast<bool>(out);
  }
  std::error_code ignored;
  if (created) std::filesystem::remove(probe, ignored);
  return created;
}

}  // namespace

void enter_data_dir(const std::filesystem::path& data_dir) {
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  if (!error) std::filesystem::current_path(data_dir, error);
  if (error) throw Failure("Cannot use the data folder " + path_to_utf8(data_dir) + ": " + error.message());
}

std::filesystem::path choose_data_dir(const std::filesystem::path& app_dir, const std::filesystem::path& user_dir) {
  if (user_dir.empty() || can_create_files_in(app_dir)) return app_dir;
  return user_dir;
}

}  // namespace qv
