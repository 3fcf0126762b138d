#include "core/scoped_temp_dir.h"

#include <random>
#include <string>
#include <system_error>

#include "core/errors.h"
#include "core/path_text.h"

namespace qv {

ScopedTempDir::ScopedTempDir(std::string_view prefix) {
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  if (error) throw Failure("Cannot find the temporary folder: " + error.message());
  std::random_device random;
  constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 10; ++i) name += LETTERS[random() % LETTERS.size()];
    const auto candidate = base / name;
    // create_directory reports false for a name that is already taken, so two runs never share one.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
    if (error) throw Failure("Cannot create a temporary folder in " + path_to_utf8(base) + ": " + error.message());
  }
  throw Failure("Cannot create a temporary folder in " + path_to_utf8(base));
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace qv
