#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"

namespace qv {

// The system refused to start a process; the message is the system's own error text.
class SpawnError : public Failure {
 public:
  using Failure::Failure;
};

// A process the launcher started, watched for a moment and then let go. Letting go (destroying
// this object) never stops the process; on POSIX a process that is still running is reaped in the
// background once it ends, so it never lingers as a zombie.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual long long pid() const = 0;
  // The exit code once the process has ended, without waiting; nothing while it runs. On POSIX a
  // process ended by a signal gives minus the signal number.
  virtual std::optional<long long> exit_code() = 0;
};

// Starts `program` (an absolute path) with `arguments` in `working_directory`, without any shell
// between, in a process group of its own. Throws SpawnError.
std::unique_ptr<ChildProcess> start_program(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments,
                                            const std::filesystem::path& working_directory);

// Runs the command script `script` (an absolute path) with no arguments through the platform's
// command interpreter, in `working_directory`: on POSIX /bin/sh with the path as its argument; on
// Windows cmd.exe with the path in double quotes. Throws SpawnError.
std::unique_ptr<ChildProcess> start_command_script(const std::filesystem::path& script,
                                                   const std::filesystem::path& working_directory);

}  // namespace qv
