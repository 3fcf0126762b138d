#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/cancel.h"

namespace qv {

// A file of the install that is not as its record says.
struct FileProblem {
  enum class Kind { missing, changed, unexpected };
  Kind kind;
  std::string path;  // "/"-separated, relative to Game

  bool operator==(const FileProblem&) const = default;
};

struct VerifyResult {
  std::int64_t checked = 0;  // files of the record looked at
  std::vector<FileProblem> problems;

  bool whole() const { return problems.empty(); }
};

// Hashes every file the install's record lists (on every core) and compares it with the record,
// then lists the files in Game that the record does not (folders and links aside: the record lists
// files only; the launcher's own records and session files aside). Problems come in path order.
// `progress_cb` runs on the caller's thread, after each file it hashed and once at the end, with
// the bytes hashed so far (on every thread) and their sum. Throws Failure when Game has no readable
// record, Cancelled when asked.
VerifyResult verify_install(const std::filesystem::path& game_dir,
                            const std::function<void(std::int64_t done, std::int64_t total)>& progress_cb = {},
                            const CancelFlag* cancel = nullptr);

// "missing: {path}", "changed: {path}" or "unexpected: {path}", the path as quoted_name shows it.
std::string problem_line(const FileProblem& problem);

// "All {n} game files are intact." or "{n} game files checked: {m} missing, {c} changed, {u}
// unexpected."
std::string verify_summary(const VerifyResult& result);

}  // namespace qv
