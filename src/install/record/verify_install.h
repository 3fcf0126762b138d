#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/errors.h"
#include "install/download_status.h"

namespace qv {

// A file of the install that is not as its record says. Files the record does not list are the
// game's and the player's (logs, settings, saves), never a problem.
struct FileProblem {
  enum class Kind { missing, changed };
  Kind kind;
  std::string path;  // "/"-separated, relative to Game

  bool operator==(const FileProblem&) const = default;
};

// Game has no readable record of its files to check them against.
class MissingInstallRecord : public Failure {
 public:
  MissingInstallRecord()
      : Failure(
            "There is no record of the installed game files to check them against.\nUse Download / Update to "
            "install the game again.") {}
};

struct VerifyResult {
  std::int64_t checked = 0;  // files of the record looked at
  std::vector<FileProblem> problems;

  bool whole() const { return problems.empty(); }
};

// Hashes every file the install's record lists (on every core) and compares it with the record: a
// file is Game's only as Game itself holds it, so one reached through a link, one of another kind
// or without its recorded executable bit is changed. Problems come in path order. `progress_cb` runs
// on the caller's thread, after each file it hashed and once at the end, with the bytes hashed so far
// (on every thread) and their sum. Throws MissingInstallRecord when Game has no readable record, Cancelled when
// asked (within a file, too).
VerifyResult verify_install(const std::filesystem::path& game_dir, const ProgressCallback& progress_cb = {},
                            const CancelFlag* cancel = nullptr);

// "missing: {path}" or "changed: {path}", the path as quoted_name shows it.
std::string problem_line(const FileProblem& problem);

// "All {n} game files are intact." or "{n} game files checked: {m} missing, {c} changed."
std::string verify_summary(const VerifyResult& result);

}  // namespace qv
