// quarnvale-devhost: a small stand-in for a Quarnvale host, for trying the launcher on one machine
// or a LAN and for end-to-end tests.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account_store.h"
#include "auth_service.h"
#include "core/path_text.h"
#include "host_platform.h"
#include "http_common.h"
#include "options.h"
#include "patch_service.h"
#include "publish.h"
#include "sign/invite_link.h"
#include "signing.h"

namespace qv::devhost {
namespace {

struct Service {
  std::string name;
  int requested_port;
  httplib::Server server;
  int port = 0;
};

std::string url_host(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

int serve(const ServeOptions& options) {
  // Taken before any thread starts, so a stop is waited for on this thread only.
  StopRequests stop;

  std::filesystem::create_directories(options.data_dir);
  std::filesystem::create_directories(options.patches_dir);
  AccountStore accounts(options.data_dir / "accounts.json");

  Service services[] = {
      {"auth", options.auth_port, {}}, {"health", options.health_port, {}}, {"patches", options.patches_port, {}}};
  Service& auth = services[0];
  Service& health = services[1];
  Service& patches = services[2];
  set_up_service(auth.server, auth.name, RangeRequests::ignored);
  set_up_service(health.server, health.name, RangeRequests::ignored);
  set_up_service(patches.server, patches.name, RangeRequests::handled_by_routes);
  add_auth_routes(auth.server, accounts, {options.registration_enabled, options.patches_base_url});
  const std::string status = options.game_status;
  health.server.Get("/health", [status](const httplib::Request&, httplib::Response& response) {
    reply_json(response, 200, Json{{"status", status}});
  });
  add_patch_routes(patches.server, options.patches_dir);

  for (Service& service : services) {
    if (service.requested_port == 0) {
      service.port = service.server.bind_to_any_port(options.address);
    } else if (service.server.bind_to_port(options.address, service.requested_port)) {
      service.port = service.requested_port;
    } else {
      service.port = -1;
    }
    if (service.port <= 0) {
      std::fprintf(stderr, "quarnvale-devhost: cannot listen on %s port %d for %s (in use, or not an address here)\n",
                   options.address.c_str(), service.requested_port, service.name.c_str());
      return 1;
    }
  }

  const std::string host = url_host(options.address);
  std::printf("auth      http://%s:%d  (registration %s)\n", host.c_str(), auth.port,
              options.registration_enabled ? "on" : "off");
  std::printf("health    http://%s:%d/health  (status \"%s\")\n", host.c_str(), health.port, status.c_str());
  std::printf("patches   http://%s:%d  (serving %s)\n", host.c_str(), patches.port,
              path_to_utf8(options.patches_dir).c_str());
  const auto fingerprint = host_fingerprint(options.data_dir);
  if (fingerprint) {
    std::printf("signing   key %s (tell your players; they can give it with --trust-key)\n", fingerprint->c_str());
  } else {
    std::printf("signing   no key yet in %s (publish makes one)\n", path_to_utf8(options.data_dir).c_str());
  }
  // One machine-readable line, for scripts and tests that ask for free ports with 0.
  std::printf("ready auth=%d health=%d patches=%d\n", auth.port, health.port, patches.port);
  std::fflush(stdout);

  std::atomic<bool> stopping = false;
  std::vector<std::thread> listeners;
  for (Service& service : services) {
    listeners.emplace_back([&service, &stopping, &stop] {
      service.server.listen_after_bind();
      // A listener that ends on its own takes the whole host down rather than leaving it half up.
      if (!stopping) stop.stop_now();
    });
  }
  // While it serves, the host signs its manifest again before it expires, so that players never
  // find it expired while the host is up; a host that is away lets it run out.
  std::mutex resign_lock;
  std::condition_variable resign_wake;
  std::thread resigner([&] {
    std::unique_lock lock(resign_lock);
    bool held_off = false;  // said once while a publication holds the manifest
    while (!resign_wake.wait_for(lock, std::chrono::seconds(1), [&] { return stopping.load(); })) {
      try {
        const SignAgain done = sign_again_if_due(options.patches_dir / "manifest.json", options.data_dir);
        if (done == SignAgain::signed_again) {
          std::fprintf(stderr, "quarnvale-devhost: signed the manifest again before it expires\n");
        }
        if (done == SignAgain::held_off && !held_off) {
          std::fprintf(stderr,
                       "quarnvale-devhost: the manifest is looked at again once the publication under way is "
                       "done\n");
        }
        held_off = done == SignAgain::held_off;
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "quarnvale-devhost: cannot sign the manifest again: %s\n", failure.what());
      }
    }
  });
  stop.wait();
  {
    std::lock_guard lock(resign_lock);
    stopping = true;
  }
  resign_wake.notify_all();
  resigner.join();
  std::fprintf(stderr, "quarnvale-devhost: stopping\n");
  for (Service& service : services) service.server.stop();
  for (std::thread& listener : listeners) listener.join();
  return 0;
}

void print_signing(const std::string& fingerprint) {
  if (fingerprint.empty()) {
    std::printf("not signed\n");
  } else {
    std::printf("signed with key %s\n", fingerprint.c_str());
  }
}

int publish(const PublishOptions& options) {
  std::string fingerprint;
  const Json manifest = publish_build(options, &fingerprint);
  std::printf(options.upcoming ? "published as the coming build %s (%s bytes, sha256 %s, publication %s) into %s\n"
                               : "published %s (%s bytes, sha256 %s, publication %s) into %s\n",
              manifest["filename"].get<std::string>().c_str(), member_text(manifest, "size_bytes").c_str(),
              manifest["sha256"].get<std::string>().c_str(), member_text(manifest, PUBLICATION_KEY).c_str(),
              path_to_utf8(options.patches_dir).c_str());
  print_signing(fingerprint);
  return 0;
}

int make_live(const GoLiveOptions& options) {
  std::string fingerprint;
  const Json manifest = go_live(options, &fingerprint);
  std::printf("%s is now the current build (publication %s)\n", options.version.c_str(),
              member_text(manifest, PUBLICATION_KEY).c_str());
  print_signing(fingerprint);
  return 0;
}

int publish_index_only(const PublishIndexOptions& options) {
  std::string fingerprint;
  const Json manifest = publish_index(options, &fingerprint);
  std::printf("indexed %s as %s (sha256 %s)\n", path_to_utf8(options.archive).c_str(),
              member_text(manifest, "index_filename").c_str(), member_text(manifest, "index_sha256").c_str());
  print_signing(fingerprint);
  return 0;
}

// The fingerprint of the key in `data_dir`; nothing, said on the error stream, while there is none.
std::optional<std::string> existing_fingerprint(const std::filesystem::path& data_dir) {
  const auto fingerprint = host_fingerprint(data_dir);
  if (!fingerprint) {
    std::fprintf(stderr, "quarnvale-devhost: no signing key in %s yet (publish makes one)\n",
                 path_to_utf8(data_dir).c_str());
  }
  return fingerprint;
}

int print_fingerprint(const FingerprintOptions& options) {
  const auto fingerprint = existing_fingerprint(options.data_dir);
  if (!fingerprint) return 1;
  std::printf("%s\n", fingerprint->c_str());
  return 0;
}

int print_invite(const InviteOptions& options) {
  const auto fingerprint = existing_fingerprint(options.data_dir);
  if (!fingerprint) return 1;
  const auto link = make_invite_link(options.address, *fingerprint);
  if (!link) {
    std::fprintf(stderr,
                 "quarnvale-devhost: '%s' is no address an invite link can carry: give HOST or HOST:PORT (a host "
                 "name, an IPv4 address or a bracketed IPv6 address), after https:// for TLS\n",
                 options.address.c_str());
    return 2;
  }
  std::printf("%s\n", link->c_str());
  return 0;
}

int rotate(const RotateKeyOptions& options) {
  const auto patches = options.patches_dir.empty() ? options.data_dir / "patches" : options.patches_dir;
  const auto [old_fingerprint, new_fingerprint] = rotate_key(options.data_dir);
  // The published build, under the new key and a publication of its own.
  if (std::filesystem::exists(patches / "manifest.json")) {
    std::string fingerprint;
    publish_again(patches / "manifest.json", options.data_dir, &fingerprint);
  }
  std::printf("new key %s (the old key %s vouches for it)\n", new_fingerprint.c_str(), old_fingerprint.c_str());
  return 0;
}

int run(const std::vector<std::string>& args) {
  const Command command = parse_command(args);
  if (const auto* usage = std::get_if<ShowUsage>(&command)) {
    std::fputs(usage->text.c_str(), stdout);
    return 0;
  }
  if (const auto* bad = std::get_if<BadUsage>(&command)) {
    std::fputs(bad->text.c_str(), stderr);
    return 2;
  }
  try {
    if (const auto* options = std::get_if<PublishOptions>(&command)) return publish(*options);
    if (const auto* options = std::get_if<PublishIndexOptions>(&command)) return publish_index_only(*options);
    if (const auto* options = std::get_if<GoLiveOptions>(&command)) return make_live(*options);
    if (const auto* options = std::get_if<FingerprintOptions>(&command)) return print_fingerprint(*options);
    if (const auto* options = std::get_if<InviteOptions>(&command)) return print_invite(*options);
    if (const auto* options = std::get_if<RotateKeyOptions>(&command)) return rotate(*options);
    return serve(std::get<ServeOptions>(command));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "quarnvale-devhost: %s\n", failure.what());
    return 1;
  }
}

}  // namespace
}  // namespace qv::devhost

int main(int argc, char** argv) { return qv::devhost::run(std::vector<std::string>(argv + 1, argv + argc)); }
