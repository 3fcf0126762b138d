#include "install/verify_install.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "core/errors.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/text.h"
#include "install/digest.h"
#include "install/install_record.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

const char* kind_word(FileProblem::Kind kind) {
  switch (kind) {
    case FileProblem::Kind::missing:
      return "missing";
    case FileProblem::Kind::changed:
      return "changed";
    case FileProblem::Kind::unexpected:
      break;
  }
  return "unexpected";
}

// What the recorded file is now: missing, changed, or nothing wrong.
std::optional<FileProblem::Kind> check_file(const fs::path& game, const RecordedFile& file) {
  const fs::path path = game / path_from_utf8(file.path);
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error || !fs::exists(status)) return FileProblem::Kind::missing;
  if (!fs::is_regular_file(status) || static_cast<std::int64_t>(fs::file_size(path, error)) != file.size || error) {
    return FileProblem::Kind::changed;
  }
  try {
    if (sha256_file(path) != file.sha256) return FileProblem::Kind::changed;
  } catch (const Failure&) {
    return FileProblem::Kind::changed;  // unreadable: it cannot be used either
  }
  return std::nullopt;
}

}  // namespace

VerifyResult verify_install(const fs::path& game_dir,
                            const std::function<void(std::int64_t, std::int64_t)>& progress_cb,
                            const CancelFlag* cancel) {
  const auto record = read_install_record(game_dir);
  if (!record) {
    throw Failure(
        "There is no record of the installed game files to check them against.\nUse Download / Update to "
        "install the game again.");
  }
  std::int64_t total = 0;
  for (const RecordedFile& file : record->files) total += file.size;

  VerifyResult result;
  result.checked = static_cast<std::int64_t>(record->files.size());
  std::mutex mutex;  // guards the problems and the failure
  std::atomic<std::int64_t> done{0};
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  // The caller's thread works too, and alone reports, so the reports come on the caller's thread.
  const auto work = [&](bool reports) {
    try {
      for (std::size_t i = next++; i < record->files.size(); i = next++) {
        throw_if_cancelled(cancel);
        const RecordedFile& file = record->files[i];
        if (const auto problem = check_file(game_dir, file)) {
          std::lock_guard lock(mutex);
          result.problems.push_back({*problem, file.path});
        }
        done += file.size;
        if (reports && progress_cb) progress_cb(done, total);
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      next = record->files.size();
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < std::max(1u, std::thread::hardware_concurrency()); ++i) helpers.emplace_back(work, false);
  work(true);
  for (auto& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
  if (progress_cb) progress_cb(done, total);

  std::set<std::string> recorded;
  for (const RecordedFile& file : record->files) recorded.insert(file.path);
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(game_dir, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_directory(error) || it->is_symlink(error)) continue;
    const std::string path = generic_path_to_utf8(it->path().lexically_relative(game_dir));
    if (path == LOCAL_VERSION_FILE || path == INSTALL_RECORD_FILE || recorded.contains(path)) continue;
    // The session file the launcher writes beside the client before every start.
    if (it->path().filename() == SESSION_FILE_NAME) continue;
    result.problems.push_back({FileProblem::Kind::unexpected, path});
  }
  if (error) throw Failure("Cannot read " + path_to_utf8(game_dir) + ": " + error.message());
  std::ranges::sort(result.problems, {}, &FileProblem::path);
  return result;
}

std::string problem_line(const FileProblem& problem) {
  return std::string(kind_word(problem.kind)) + ": " + quoted_name(problem.path);
}

std::string verify_summary(const VerifyResult& result) {
  if (result.whole()) return "All " + std::to_string(result.checked) + " game files are intact.";
  std::int64_t counts[3] = {};
  for (const FileProblem& problem : result.problems) ++counts[static_cast<int>(problem.kind)];
  return std::to_string(result.checked) + " game files checked: " + std::to_string(counts[0]) + " missing, " +
         std::to_string(counts[1]) + " changed, " + std::to_string(counts[2]) + " unexpected.";
}

}  // namespace qv
