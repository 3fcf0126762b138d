#include "launch/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "script_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_executable_script;
using testing_support::write_file;

// Waits, bounded, for the process to end; the bound only guards against a hung test.
std::optional<long long> wait_for_exit(ChildProcess& process) {
  for (int i = 0; i < 3000; ++i) {
    if (auto code = process.exit_code()) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

class StartProcess : public testing::Test {
 protected:
  TempDir dir;
  fs::path base = fs::canonical(dir.path());
};

TEST_F(StartProcess, PassesArgumentsVerbatimAndRunsInTheWorkingDirectory) {
  write_executable_script(base / "client", "pwd > out.txt; for a in \"$@\"; do echo \"[$a]\" >> out.txt; done; exit 3");
  fs::create_directories(base / "work dir");
  auto process = start_program(base / "client", {"two words", "$(id)", "\"q\"", ""}, base / "work dir");
  EXPECT_GT(process->pid(), 0);
  EXPECT_EQ(wait_for_exit(*process), 3);
  EXPECT_EQ(read_file(base / "work dir" / "out.txt"),
            (base / "work dir").string() + "\n[two words]\n[$(id)]\n[\"q\"]\n[]\n");
}

// Ctrl+C in the launcher's terminal goes to the launcher's process group; the game leads its own.
TEST_F(StartProcess, TheGameLeadsAProcessGroupOfItsOwn) {
  write_executable_script(base / "client", "cut -d' ' -f5 /proc/$$/stat > group.txt");
  auto process = start_program(base / "client", {}, base);
  EXPECT_EQ(wait_for_exit(*process), 0);
  EXPECT_EQ(read_file(base / "group.txt"), std::to_string(process->pid()) + "\n");
  auto script = start_command_script(base / "client", base);
  EXPECT_EQ(wait_for_exit(*script), 0);
  EXPECT_EQ(read_file(base / "group.txt"), std::to_string(script->pid()) + "\n");
}

TEST_F(StartProcess, SystemRefusalsBecomeSpawnErrors) {
  write_file(base / "not-executable", "#!/bin/sh\nexit 0\n");
  write_executable_script(base / "client", "exit 0");
  struct Case {
    fs::path program;
    fs::path cwd;
    const char* error;
  };
  for (const Case& c : {Case{base / "missing", base, "No such file or directory"},
                        Case{base / "not-executable", base, "Permission denied"},
                        Case{base / "client", base / "no such folder", "No such file or directory"}}) {
    try {
      start_program(c.program, {}, c.cwd);
      ADD_FAILURE() << c.program << " started";
    } catch (const SpawnError& error) {
      EXPECT_STREQ(error.what(), c.error) << c.program;
    }
  }
}

TEST_F(StartProcess, CommandScriptRunsThroughTheShellWithItsPathAsAnArgument) {
  const fs::path script = base / "My Games; $(touch pwned)" / "Quarnvale Lyra.cmd";
  write_file(script, "echo ran > ran.txt\nexit 4\n");
  auto process = start_command_script(script, script.parent_path());
  EXPECT_EQ(wait_for_exit(*process), 4);
  EXPECT_TRUE(fs::exists(script.parent_path() / "ran.txt"));
  EXPECT_FALSE(fs::exists(script.parent_path() / "pwned"));
  EXPECT_FALSE(fs::exists(base / "pwned"));
}

// The game gets no file of the launcher's: not one opened without close-on-exec (a file a library
// opened, a read of the version record on another thread at that moment) nor any other.
TEST_F(StartProcess, ChildSeesNoDescriptorOfTheLaunchers) {
  const int inherited = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(inherited, 3);
  // The shell marks each descriptor above 2 that it holds with a file, testing numbers one by one:
  // reading the folder of descriptors or redirecting would open descriptors of the shell's own.
  auto process = start_program("/bin/sh",
                               {"-c",
                                "n=3; while [ $n -lt 1024 ]; do if [ -e /proc/$$/fd/$n ]; then touch extra-$n; fi; "
                                "n=$((n + 1)); done; touch listed"},
                               base);
  EXPECT_EQ(wait_for_exit(*process), 0);
  ::close(inherited);
  ASSERT_TRUE(fs::exists(base / "listed"));
  for (const auto& entry : fs::directory_iterator(base)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("extra-")) << entry.path().filename();
  }
}

TEST_F(StartProcess, ProcessLetGoIsReapedOnceItEnds) {
  write_executable_script(base / "client", "sleep 0.2");
  long long pid = 0;
  {
    auto process = start_program(base / "client", {}, base);
    pid = process->pid();
    EXPECT_EQ(process->exit_code(), std::nullopt);
  }
  // A zombie still answers kill(pid, 0); only a reaped process is gone.
  bool gone = false;
  for (int i = 0; i < 3000 && !gone; ++i) {
    gone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST_F(StartProcess, EndedBySignalGivesMinusTheSignal) {
  write_executable_script(base / "client", "exec sleep 30");
  auto process = start_program(base / "client", {}, base);
  ::kill(static_cast<pid_t>(process->pid()), SIGKILL);
  EXPECT_EQ(wait_for_exit(*process), -SIGKILL);
}

}  // namespace
}  // namespace qv
