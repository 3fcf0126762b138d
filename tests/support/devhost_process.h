#pragma once

#include <httplib.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qv::testing_support {

// Where a dev host listens: free ports on 127.0.0.1 unless told otherwise.
struct DevhostListen {
  std::string address = "127.0.0.1";
  // The host's usual ports (8787, 8789, 8790) instead of ports the system picks.
  bool default_ports = false;
};

// A dev host (QV_DEVHOST_EXE) serving with its data under `data_dir` and its log in `log_file`.
// The constructor returns once all three services listen and throws std::runtime_error, with the
// host's log, when they do not. Stopped (killed at the latest) when the object goes away.
class DevhostProcess {
 public:
  DevhostProcess(const std::filesystem::path& data_dir, const std::filesystem::path& log_file,
                 const std::vector<std::string>& extra_args = {}, const DevhostListen& listen = {})
      : address(listen.address), process_(QV_DEVHOST_EXE, arguments(data_dir, extra_args, listen), log_file) {
    while (auto line = process_.read_line()) {
      if (!line->starts_with("ready ")) continue;
      std::istringstream words(line->substr(6));
      std::string word;
      while (words >> word) {
        const auto equals = word.find('=');
        const int port = std::stoi(word.substr(equals + 1));
        const std::string name = word.substr(0, equals);
        (name == "auth" ? auth_port : name == "health" ? health_port : patches_port) = port;
      }
      return;
    }
    process_.stop(SIGKILL);
    throw std::runtime_error("the dev host did not report its ports: " + read_file(log_file));
  }

  const std::string address;
  int auth_port = 0;
  int health_port = 0;
  int patches_port = 0;

  // A client for one of the ports on 127.0.0.1. The time-outs only stop a hung host from hanging
  // the test: a registration hashes the password on purpose slowly, which on a busy machine (or
  // under a sanitizer) takes seconds.
  static httplib::Client client(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(60, 0);
    return client;
  }

  // Stops the host with SIGTERM; its exit code, or -1 when it did not stop in time.
  int stop() { return process_.stop(); }

 private:
  static std::vector<std::string> arguments(const std::filesystem::path& data_dir,
                                            const std::vector<std::string>& extra_args, const DevhostListen& listen) {
    std::vector<std::string> args{"--address", listen.address, "--data", data_dir.string()};
    if (!listen.default_ports) {
      args.insert(args.end(), {"--auth-port", "0", "--health-port", "0", "--patches-port", "0"});
    }
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return args;
  }

  ChildProcess process_;
};

}  // namespace qv::testing_support
