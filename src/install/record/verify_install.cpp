#include "install/record/verify_install.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/errors.h"
#include "core/path_text.h"
#include "core/text.h"
#include "install/digest.h"
#include "install/record/install_record.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

const char* kind_word(FileProblem::Kind kind) { return kind == FileProblem::Kind::missing ? "missing" : "changed"; }

// What the recorded file is now: missing, changed, or nothing wrong.
std::optional<FileProblem::Kind> check_file(const fs::path& game, const RecordedFile& file, const CancelFlag* cancel) {
  const fs::file_status status = status_inside(game, file.path);
  if (!fs::exists(status)) return FileProblem::Kind::missing;
  if (!fs::is_regular_file(status) || (file.executable && executable_bit(status) != file.executable)) {
    return FileProblem::Kind::changed;
  }
  const fs::path path = game / path_from_utf8(file.path);
  std::error_code error;
  if (static_cast<std::int64_t>(fs::file_size(path, error)) != file.size || error) return FileProblem::Kind::changed;
  try {
    if (sha256_file(path, 1048576, cancel) != file.sha256) return FileProblem::Kind::changed;
  } catch (const Cancelled&) {
    throw;
  } catch (const Failure&) {
    return FileProblem::Kind::changed;  // unreadable: it cannot be used either
  }
  return std::nullopt;
}

}  // namespace

VerifyResult verify_install(const fs::path& game_dir, const ProgressCallback& progress_cb, const CancelFlag* cancel) {
  const auto record = read_install_record(game_dir);
  if (!record) throw MissingInstallRecord();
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
        if (const auto problem = check_file(game_dir, file, cancel)) {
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

  std::ranges::sort(result.problems, {}, &FileProblem::path);
  return result;
}

std::string problem_line(const FileProblem& problem) {
  return std::string(kind_word(problem.kind)) + ": " + quoted_name(problem.path);
}

std::string verify_summary(const VerifyResult& result) {
  if (result.whole()) return "All " + std::to_string(result.checked) + " game files are intact.";
  const auto missing = std::ranges::count(result.problems, FileProblem::Kind::missing, &FileProblem::kind);
  return std::to_string(result.checked) + " game files checked: " + std::to_string(missing) + " missing, " +
         std::to_string(std::ssize(result.problems) - missing) + " changed.";
}

}  // namespace qv
