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

// The full path of the program `name` as a launch wrapper names it: a name with a folder in it is
// taken as it stands (relative to `working_directory`); a bare name is looked up in the folders of
// PATH (on Windows also with ".exe" added). Throws SpawnError when no such program is found.
std::filesystem::path find_program(const std::string& name, const std::filesystem::path& working_directory);

// The arguments that run the command script `script` with no arguments of its own through the
// platform's command interpreter, for a launch wrapper to run: on POSIX /bin/sh and the path. On
// Windows cmd.exe reads a command line by rules of its own that a wrapper's program cannot be
// trusted to keep, so it throws SpawnError there.
std::vector<std::string> command_script_words(const std::filesystem::path& script);

}  // namespace qv
