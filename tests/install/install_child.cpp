// A whole install in a process of its own, for the tests that kill it or starve it of disk space:
//
//   install_child URL GAME_DIR MANIFEST_FILE [FILE_SIZE_LIMIT [stop]]
//
// Prints one line per progress report ("bytes {received} {total}", "changes {received} {total}",
// "step {status}"), then "installed {client}" or "failed {message}" (exit status 1). A manifest that
// names a file index has it fetched from URL's folder. With FILE_SIZE_LIMIT no file it
// writes may grow beyond that many bytes, as on a disk that is full; with "stop" as well, the first
// write beyond it prints "stopped at the file size limit" and stops the process (SIGSTOP) in the
// middle of that write, for the test to kill it there.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "core/atomic_file.h"
#include "install/index/file_index.h"
#include "install/install.h"

namespace {

void stop_here(int) {
  static const char LINE[] = "stopped at the file size limit\n";
  (void)!write(STDOUT_FILENO, LINE, sizeof LINE - 1);
  raise(SIGSTOP);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: install_child URL GAME_DIR MANIFEST_FILE [FILE_SIZE_LIMIT]\n");
    return 2;
  }
  if (argc > 4) {
    // A write beyond the limit fails instead of ending the process, or stops it first.
    std::signal(SIGXFSZ, argc > 5 && std::string(argv[5]) == "stop" ? stop_here : SIG_IGN);
    const rlimit limit{std::stoul(argv[4]), std::stoul(argv[4])};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    const qv::Json manifest = qv::decode_json_body(qv::read_file_bytes(argv[3]));
    const std::string url = argv[1];
    const std::string index = qv::member_text(manifest, qv::INDEX_FILENAME_KEY);
    const auto client = qv::install_build({
        .manifest = manifest,
        .archive_url = url,
        .index_url = index.empty() ? "" : url.substr(0, url.rfind('/') + 1) + index,
        .game_dir = argv[2],
        .on_download =
            [](const qv::DownloadStatus& status) {
              if (status.phase != qv::DownloadStatus::Phase::receiving) return;
              std::printf("%s %lld %lld\n", status.changes ? "changes" : "bytes",
                          static_cast<long long>(status.reached), static_cast<long long>(status.total));
            },
        .on_step = [](const std::string& status, double) { std::printf("step %s\n", status.c_str()); },
        .find_elsewhere = [] { return std::string(); },
        .limits = {.stall = std::chrono::seconds(5), .give_up = std::chrono::seconds(10)},
    });
    std::printf("installed %s\n", client.string().c_str());
    return 0;
  } catch (const std::exception& failure) {
    std::printf("failed %s\n", failure.what());
    return 1;
  }
}
