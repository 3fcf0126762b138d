#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include "launch/process.h"
#include "launch/started_games.h"

extern char** environ;

namespace qv {
namespace {

class PosixChild : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override {
    if (code_) return;
    // The launcher keeps no hold on a running game, yet someone must collect its exit status.
    std::thread([pid = pid_] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  PosixChild(const PosixChild&) = delete;
  PosixChild& operator=(const PosixChild&) = delete;

  long long pid() const override { return pid_; }

  std::optional<long long> exit_code() override {
    if (code_) return code_;
    int status = 0;
    pid_t result;
    do {
      result = ::waitpid(pid_, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
      if (WIFEXITED(status)) code_ = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) code_ = -WTERMSIG(status);
    }
    return code_;
  }

 private:
  pid_t pid_;
  std::optional<long long> code_;
};

std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv_text,
                                    const std::filesystem::path& working_directory) {
  std::vector<char*> argv;
  for (const auto& argument : argv_text) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (const int error = posix_spawn_file_actions_init(&actions); error != 0) {
    throw SpawnError(std::generic_category().message(error));
  }
  int error = posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  // The game gets standard streams of its own, on the null device: the launcher's may be a pipe
  // (launcher --play | tail) that would otherwise stay open until the game ends, or a terminal the
  // game has no business writing to after the launcher is gone. Whatever else the launcher holds
  // open at this moment (a library's socket, a file another thread is reading) is closed in the
  // child, close-on-exec or not.
  if (error == 0) error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The game runs in a process group of its own: Ctrl+C in the terminal the launcher runs in (while
  // --play watches the game's first seconds) is for the launcher, not for the game.
  posix_spawnattr_t attributes;
  if (error == 0) error = posix_spawnattr_init(&attributes);
  if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  if (error == 0) error = posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  if (error == 0) error = posix_spawn(&pid, argv_text.front().c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw SpawnError(std::generic_category().message(error));
  return std::make_unique<PosixChild>(pid);
}

}  // namespace

std::unique_ptr<ChildProcess> start_program(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments,
                                            const std::filesystem::path& working_directory) {
  std::vector<std::string> argv = {program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return spawn(argv, working_directory);
}

std::unique_ptr<ChildProcess> start_command_script(const std::filesystem::path& script,
                                                   const std::filesystem::path& working_directory) {
  // The path travels as an argument, never inside a command string, so no character in it is
  // ever read as shell syntax.
  return spawn({"/bin/sh", script.string()}, working_directory);
}

std::filesystem::path find_program(const std::string& name, const std::filesystem::path& working_directory) {
  namespace fs = std::filesystem;
  const auto runnable = [](const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) {
    const fs::path path = working_directory / name;
    if (runnable(path)) return path;
  } else if (!name.empty()) {
    const char* search = std::getenv("PATH");
    // POSIX leaves an unset PATH to the implementation; this is glibc's choice.
    const std::string folders = search != nullptr ? search : "/bin:/usr/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
      const std::size_t end = std::min(folders.find(':', start), folders.size());
      // An empty entry is the current folder, here the game's.
      const fs::path folder = end == start ? working_directory : fs::path(folders.substr(start, end - start));
      if (folder.is_absolute() || end == start) {
        if (const fs::path path = folder / name; runnable(path)) return path;
      }
      start = end + 1;
    }
  }
  throw SpawnError("The launch options' program " + name + " was not found.");
}

std::vector<std::string> command_script_words(const std::filesystem::path& script) {
  return {"/bin/sh", script.string()};
}

std::optional<std::string> process_start_mark(long long pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(stat_file), std::istreambuf_iterator<char>()};
  // "pid (name) state ppid …": the name may hold anything, so the fields are counted after its
  // last ")". The state is the first of them, the start time (in clock ticks since boot) the 20th.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  std::string field;
  fields >> state;
  for (int i = 0; i < 19 && fields >> field; ++i) {
  }
  if (!fields || state.empty() || state == "Z" || state == "X" || state == "x") return std::nullopt;
  std::ifstream boot_file("/proc/sys/kernel/random/boot_id");
  std::string boot;
  std::getline(boot_file, boot);
  return boot + ":" + field;
}

}  // namespace qv
